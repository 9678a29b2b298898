/*
 * Stamps a managed domain object with the serial number of its AppDomain and later compares that
 * number with the current domain's, so managed code can name a domain without holding a native
 * pointer.
 */
#include "platform/hotfix/DomainObject.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {

ObjectRef MakeDomainObject(AppDomain& domain) {
    MonoClass* klass = domain.FindClass("Kor.KorCPP.HotFixDomain");
    if (klass == nullptr) return {};
    detail::DomainScope scope(domain.Raw());
    ObjectRef object = domain.Wrap(mono_object_new(domain.Raw(), klass));
    int32_t serial = domain.Serial();
    mono_field_set_value(object.Get(), mono_class_get_field_from_name(klass, "m_Serial"), &serial);
    return object;
}

AppDomain* DomainOfObject(const ObjectRef& object) {
    MonoObject* raw = object.Get();
    if (raw == nullptr || object.TypeName() != "Kor.KorCPP.HotFixDomain") return nullptr;
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(raw), "m_Serial");
    int32_t serial = 0;
    mono_field_get_value(raw, field, &serial);
    AppDomain* current = AppDomain::Current();
    // A matching serial is required: an object stamped 3 gives nullptr while the current domain's
    // serial is 4.
    if (current != nullptr && current->Serial() == serial && !current->Disposed()) return current;
    return nullptr;
}

}  // namespace hotfix
