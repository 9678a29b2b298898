/*
 * Answers questions about managed classes by reading Mono metadata. The interface and method
 * searches start at the given class and climb through its parents; the method search stops at the
 * first core library class, while the interface search goes on to the root. A method that is found
 * is wrapped in an IMethod with its declaring class, arity and static flag. ManagedEnumMembers
 * serves SharedEnumMismatches, which compares its result with the native tables.
 */
#include "platform/hotfix/TypeQuery.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include <string>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "platform/hotfix/SharedEnum.h"

namespace hotfix {

std::string_view InterfaceName::Namespace() const {
    return mono_class_get_namespace(iface_);
}

std::string_view InterfaceName::Name() const {
    return mono_class_get_name(iface_);
}

std::string InterfaceName::Display() const {
    char* name = mono_type_get_name(mono_class_get_type(iface_));
    std::string out = name != nullptr ? name : "";
    mono_free(name);
    return out;
}

// Stops at the first match. The same interface may be offered to match more than once, since what
// a base or an inner interface lists is not filtered for repeats.
bool ImplementsInterface(MonoClass* klass, const std::function<bool(const InterfaceName&)>& match) {
    for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k)) {
        // Mono keeps its place in this cursor; null starts a new walk, so each class and each
        // inner interface needs its own.
        void* iter = nullptr;
        while (MonoClass* iface = mono_class_get_interfaces(k, &iter)) {
            if (match(InterfaceName(iface))) return true;
            void* inner = nullptr;
            while (MonoClass* base = mono_class_get_interfaces(iface, &inner))
                if (match(InterfaceName(base))) return true;
        }
    }
    return false;
}

// The test is by image, so a class from any assembly other than the core library counts. Null
// gives false, which also ends the parent walks in FindLoadedMethod.
bool IsLoadedClass(MonoClass* klass) {
    return klass != nullptr && mono_class_get_image(klass) != mono_get_corlib();
}

std::unique_ptr<IMethod> FindLoadedMethod(MonoClass* klass, const char* name, int argc,
                                          std::string_view explicitPrefix, std::string_view explicitSuffix) {
    MonoMethod* found = nullptr;
    // The plain name is tried along the whole chain first, so a public-style name inherited from a
    // base wins over an explicit implementation in the class itself. Stopping at the core library
    // keeps Object's own Equals from being returned.
    for (MonoClass* k = klass; found == nullptr && IsLoadedClass(k); k = mono_class_get_parent(k))
        found = mono_class_get_method_from_name(k, name, argc);
    for (MonoClass* k = klass; found == nullptr && IsLoadedClass(k); k = mono_class_get_parent(k)) {
        void* iter = nullptr;
        while (MonoMethod* m = mono_class_get_methods(k, &iter)) {
            const std::string_view n = mono_method_get_name(m);
            // The length test stops prefix and suffix from sharing characters. "System.IEquatable"
            // (17) and ".Equals" (7) need at least 24; "System.IEquatable<Ns.T>.Equals" has 30 and
            // passes.
            if (n.size() >= explicitPrefix.size() + explicitSuffix.size() && n.starts_with(explicitPrefix) &&
                n.ends_with(explicitSuffix) &&
                static_cast<int>(mono_signature_get_param_count(mono_method_signature(m))) == argc) {
                found = m;
                break;
            }
        }
    }
    if (found == nullptr) return nullptr;
    uint32_t implFlags = 0;
    const bool isStatic = (mono_method_get_flags(found, &implFlags) & MONO_METHOD_ATTR_STATIC) != 0;
    return std::make_unique<IMethod>(
        found, ClassFullName(mono_method_get_class(found)), mono_method_get_name(found),
        static_cast<int>(mono_signature_get_param_count(mono_method_signature(found))), isStatic);
}

std::vector<ManagedEnumMember> ManagedEnumMembers(AppDomain& domain, const std::string& fullName) {
    MonoClass* klass = domain.FindClass(fullName);
    if (klass == nullptr || !mono_class_is_enum(klass))
        throw NotFoundError("'" + fullName + "' is not an enum loaded in this domain");
    detail::DomainScope scope(domain.Raw());
    const int code = detail::TypeCode(mono_class_enum_basetype(klass));
    MonoVTable* vtable = mono_class_vtable(domain.Raw(), klass);
    std::vector<ManagedEnumMember> out;
    void* iter = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iter)) {
        // The members are the literal static fields; the instance field value__ holds the value itself.
        const uint32_t flags = mono_field_get_flags(field);
        if ((flags & MONO_FIELD_ATTR_STATIC) == 0 || (flags & MONO_FIELD_ATTR_LITERAL) == 0) continue;
        // Eight aligned bytes hold the widest integer an enum can be based on; narrower ones fill
        // only part of it, so ReadInteger is given the base type's code.
        alignas(8) unsigned char raw[8] = {};
        mono_field_static_get_value(vtable, field, raw);
        out.push_back({mono_field_get_name(field), detail::ReadInteger(code, raw).value_or(0)});
    }
    return out;
}

}  // namespace hotfix
