// Codes that cross between the SDK assembly and native code, declared once per side and checked against each
// other.
//
// The managed side declares a real enum (`internal enum LogSeverity { Info = 0, Warning = 1, Error = 2 }`)
// and passes it to the internal call as that enum; the native side declares the same enum and its member
// table:
//   enum class LogSeverity : int32_t { Info = 0, Warning = 1, Error = 2 };
//   template <> struct SharedEnum<LogSeverity> {
//       static constexpr const char* kManagedName = "KorEngine.LogSeverity";
//       static constexpr SharedEnumMember<LogSeverity> kMembers[] = {
//           {"Info", LogSeverity::Info}, {"Warning", LogSeverity::Warning}, {"Error", LogSeverity::Error}};
//   };
// and takes the enum in the internal call (`void DebugWrite(LogSeverity severity, std::string message)`).
// A test reflects over the compiled SDK assembly and fails when a name or a value differs on either side
// (SharedEnumMismatches).
//
// Unknown codes are rejected in one way: the internal call's argument conversion throws ArgumentError (the
// managed caller gets System.ArgumentException naming the enum and the code) before the native function runs.
// Managed code can only produce unknown codes by casting an integer, since the enums are internal to the SDK.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Marshal.h"

namespace hotfix {

class AppDomain;

template <class E>
struct SharedEnumMember {
    const char* name;
    E value;
};

template <class E>
struct SharedEnum;

template <class E>
concept SharedEnumType = std::is_enum_v<E> && requires {
    SharedEnum<E>::kMembers;
};

// The member of that code; throws ArgumentError for a code that is not one.
template <SharedEnumType E>
E SharedEnumFromCode(int64_t code) {
    for (const auto& member : SharedEnum<E>::kMembers)
        if (static_cast<int64_t>(member.value) == code) return member.value;
    throw ArgumentError(std::string("unknown ") + SharedEnum<E>::kManagedName + " code " +
                        std::to_string(code));
}

// Internal calls take and return shared enums as their underlying integer.
template <SharedEnumType E>
struct Marshal<E> {
    using Wire = std::underlying_type_t<E>;
    static E FromWire(Wire w) { return SharedEnumFromCode<E>(w); }
    static Wire ToWire(E v) { return static_cast<Wire>(v); }
};

// One member of a managed enum, read by reflection.
struct ManagedEnumMember {
    std::string name;
    int64_t value;
};
// The members of a loaded managed enum, in declaration order; throws NotFoundError when the type is not a
// loaded enum.
std::vector<ManagedEnumMember> ManagedEnumMembers(AppDomain& domain, const std::string& fullName);

// The differences between the native table of E and the managed enum loaded in the domain, one line each
// ("KorEngine.LogSeverity.Error: native 2, managed 3", "... missing on the managed side"); empty when they
// agree.
template <SharedEnumType E>
std::vector<std::string> SharedEnumMismatches(AppDomain& domain) {
    const std::string type = SharedEnum<E>::kManagedName;
    std::vector<std::string> out;
    const std::vector<ManagedEnumMember> managed = ManagedEnumMembers(domain, type);
    for (const auto& member : SharedEnum<E>::kMembers) {
        const int64_t native = static_cast<int64_t>(member.value);
        const ManagedEnumMember* found = nullptr;
        for (const ManagedEnumMember& m : managed)
            if (m.name == member.name) found = &m;
        if (found == nullptr)
            out.push_back(type + "." + member.name + ": missing on the managed side");
        else if (found->value != native)
            out.push_back(type + "." + member.name + ": native " + std::to_string(native) + ", managed " +
                          std::to_string(found->value));
    }
    for (const ManagedEnumMember& m : managed) {
        bool known = false;
        for (const auto& member : SharedEnum<E>::kMembers) known = known || m.name == member.name;
        if (!known) out.push_back(type + "." + m.name + ": missing on the native side");
    }
    return out;
}

}  // namespace hotfix
