/*
 * Keeps a process-wide table of callable routines keyed by type and name, which registration,
 * removal and lookup all reach through one accessor that fills in the built-in entries on first
 * use.
 */
#include "platform/engine/Reflection.h"

#include <memory>

namespace eng {

namespace detail {
// The routines of the engine's own systems (defined beside each system).
void RegisterFontUpdateTrackerMethods();
}  // namespace detail

namespace {

// Entries are held by pointer so that a MethodInfo handed out by GetMethod keeps its address when
// the vector grows.
std::vector<std::unique_ptr<MethodInfo>>& Methods() {
    static auto* methods = [] {
        auto* m = new std::vector<std::unique_ptr<MethodInfo>>;  // lives until process exit
        return m;
    }();
    static bool builtins = false;
    if (!builtins) {
        // Set before the call below: a registration made inside it comes back through Methods()
        // and would otherwise recurse without end.
        builtins = true;
        detail::RegisterFontUpdateTrackerMethods();
    }
    return *methods;
}

}  // namespace

MethodInfo::MethodInfo(std::string declaringType, std::string name, std::string signature, bool isStatic,
                       bool isPublic, Body body)
    : declaringType_(std::move(declaringType)),
      name_(std::move(name)),
      signature_(std::move(signature)),
      isStatic_(isStatic),
      isPublic_(isPublic),
      body_(std::move(body)) {}

Value MethodInfo::Invoke(Object* target, std::span<const Value> args) const {
    return body_(isStatic_ ? nullptr : target, args);
}

void Reflection::RegisterMethod(MethodInfo method) {
    auto& methods = Methods();
    for (auto& m : methods) {
        // The signature is not compared, so overloads of one name cannot coexist; replacing
        // destroys the old entry and leaves earlier pointers to it dangling.
        if (m->declaringType() == method.declaringType() && m->name() == method.name()) {
            m = std::make_unique<MethodInfo>(std::move(method));
            return;
        }
    }
    methods.push_back(std::make_unique<MethodInfo>(std::move(method)));
}

bool Reflection::UnregisterMethod(std::string_view type, std::string_view name) {
    return std::erase_if(Methods(), [&](const std::unique_ptr<MethodInfo>& m) {
               return m->declaringType() == type && m->name() == name;
           }) > 0;
}

const MethodInfo* Reflection::GetMethod(std::string_view type, std::string_view name, unsigned flags) {
    for (const auto& m : Methods()) {
        if (m->declaringType() != type || m->name() != name) continue;
        // Flags need a bit from each pair: kStatic | kNonPublic (10) finds a non-public static
        // routine, while kStatic alone finds nothing.
        const bool kindOk = (flags & (m->isStatic() ? kStatic : kInstance)) != 0;
        const bool visibilityOk = (flags & (m->isPublic() ? kPublic : kNonPublic)) != 0;
        if (kindOk && visibilityOk) return m.get();
    }
    return nullptr;
}

}  // namespace eng
