// Reflection: the engine's routines looked up by type and name at run time, public and non-public.
//
// Engine systems register the routines that other code may reach by name (as a managed runtime's reflection
// would find them), each with its signature text, visibility and whether it is static. GetMethod looks one
// up under binding flags: Static and/or Instance, Public and/or NonPublic; a routine matches when both its
// kind and its visibility are among the flags. Invoke calls it with engine values (an instance routine takes
// its target first). Main thread only.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Value.h"

namespace eng {

enum BindingFlags : unsigned {
    kInstance = 1u << 0,
    kStatic = 1u << 1,
    kPublic = 1u << 2,
    kNonPublic = 1u << 3,
};

class MethodInfo {
  public:
    using Body = std::function<Value(Object* target, std::span<const Value> args)>;

    MethodInfo(std::string declaringType, std::string name, std::string signature, bool isStatic,
               bool isPublic, Body body);

    const std::string& declaringType() const { return declaringType_; }
    const std::string& name() const { return name_; }
    bool isStatic() const { return isStatic_; }
    bool isPublic() const { return isPublic_; }
    // The signature, as "void RebuildForFont(Font)".
    const std::string& ToString() const { return signature_; }

    // Calls the routine; target is ignored for a static one. What the routine throws reaches the caller.
    Value Invoke(Object* target, std::span<const Value> args) const;

  private:
    std::string declaringType_, name_, signature_;
    bool isStatic_, isPublic_;
    Body body_;
};

class Reflection {
  public:
    // Registers (or replaces) a routine of a type.
    static void RegisterMethod(MethodInfo method);
    // Removes a routine; returns whether it was there.
    static bool UnregisterMethod(std::string_view type, std::string_view name);
    // The routine, or nullptr. The pointer stays valid until the routine is unregistered or replaced.
    static const MethodInfo* GetMethod(std::string_view type, std::string_view name, unsigned flags);
};

}  // namespace eng
