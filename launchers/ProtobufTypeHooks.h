// The protocol-buffer serialiser's two process-wide type hooks for hot-fix messages.
//
// The serialiser sees a message as a managed object of the game's domain, or as the native wrapper that an
// adaptor made for one (for example an Adapter_Protobuf adaptor). It names types by full managed name:
//   CreateInstance(typeName)  a new message of that type, built with no constructor arguments
//   GetRealType(message)      the type to serialise the message as: the class of the managed instance
//                             behind a wrapper, found through FindType; else the object's own class
// The launcher of hot-fix games points both hooks at itself on every load (a later load re-points them). A
// hook called when none is set throws std::logic_error. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/hotfix/CrossBindingAdaptor.h"
#include "platform/hotfix/Value.h"

namespace hotfix {
class AppDomain;
}

namespace Kor::KorMGSDK {

// A managed type as the serialiser names it; empty when unknown.
struct ProtoType {
    std::string fullName;
    MonoClass* klass = nullptr;
    explicit operator bool() const { return klass != nullptr; }
};

// What the serialiser hands to GetRealType: a managed object, or a native wrapper of one.
using ProtoObject = std::variant<hotfix::ObjectRef, const hotfix::AdaptorObject*>;

class ProtobufTypeHooks {
  public:
    using CreateInstanceHook = std::function<hotfix::ObjectRef(const std::string& typeName)>;
    using GetRealTypeHook = std::function<ProtoType(const ProtoObject& message)>;

    static void SetCreateInstance(CreateInstanceHook hook);
    static void SetGetRealType(GetRealTypeHook hook);
    static bool HasHooks();
    static hotfix::ObjectRef CreateInstance(const std::string& typeName);
    static ProtoType GetRealType(const ProtoObject& message);
    // The serialiser's own look-up of a type by full name in a domain.
    static ProtoType FindType(hotfix::AppDomain& domain, std::string_view fullName);
    // Forgets both hooks (tests).
    static void Reset();
};

}  // namespace Kor::KorMGSDK
