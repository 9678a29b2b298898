/*
 * Moves plain data between native code and managed objects: fields by name, new arrays and
 * objects, and the elements of an object[]. The functions that take an AppDomain enter it and
 * return a rooted ObjectRef. Those in detail serve the Marshal specialisations, work in whichever
 * domain is current and return raw pointers, so they belong inside an internal call.
 */
#include "platform/hotfix/ManagedData.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {

namespace {

// Starts at the object's own class and moves towards the root, so a field declared in a derived
// class hides a base field of the same name.
MonoClassField* FieldOf(const ObjectRef& object, std::string_view field) {
    if (!object) throw NullReferenceError("the object is null");
    // The runtime needs a terminated C string, which a string_view does not promise.
    const std::string name(field);
    for (MonoClass* k = object.Class(); k != nullptr; k = mono_class_get_parent(k))
        if (MonoClassField* f = mono_class_get_field_from_name(k, name.c_str())) return f;
    throw NotFoundError(object.TypeName() + " has no field " + name);
}

template <class T>
T Unboxed(MonoObject* item) {
    // Copies the payload that follows the object header. The caller must have matched the class to
    // T first, as nothing here checks the size.
    T v;
    std::memcpy(&v, mono_object_unbox(item), sizeof(T));
    return v;
}

}  // namespace

std::optional<std::string> StringOf(const ObjectRef& object) {
    MonoObject* o = object.Get();
    // The class is compared before the cast below, because ToUtf8 would read any other object as
    // if it were a string.
    if (o == nullptr || mono_object_get_class(o) != mono_get_string_class()) return std::nullopt;
    return detail::ToUtf8(reinterpret_cast<MonoString*>(o));
}

ObjectRef NewUninitialisedObject(AppDomain& domain, std::string_view className) {
    detail::DomainScope scope(domain.Raw());
    MonoClass* klass = domain.FindClass(className);
    if (klass == nullptr) throw NotFoundError(std::string(className) + " is not loaded in this domain");
    return domain.Wrap(mono_object_new(domain.Raw(), klass));
}

int64_t GetInt64Field(const ObjectRef& object, std::string_view field) {
    int64_t value = 0;
    // The runtime copies as many bytes as the field's type has, so the named field must really be
    // a 64-bit integer.
    mono_field_get_value(object.Get(), FieldOf(object, field), &value);
    return value;
}

void SetInt64Field(const ObjectRef& object, std::string_view field, int64_t value) {
    mono_field_set_value(object.Get(), FieldOf(object, field), &value);
}

int32_t GetInt32Field(const ObjectRef& object, std::string_view field) {
    int32_t value = 0;
    // The named field must be 32 bits wide; a wider one would be written past the end of value.
    mono_field_get_value(object.Get(), FieldOf(object, field), &value);
    return value;
}

ObjectRef NewByteArray(AppDomain& domain, std::span<const uint8_t> bytes) {
    detail::DomainScope scope(domain.Raw());
    MonoArray* array = mono_array_new(domain.Raw(), mono_get_byte_class(), bytes.size());
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(mono_array_addr_with_size(array, 1, 0), bytes.data(), bytes.size());
    return domain.Wrap(reinterpret_cast<MonoObject*>(array));
}

void SetFieldBytes(const ObjectRef& object, std::string_view field, const void* value) {
    mono_field_set_value(object.Get(), FieldOf(object, field), const_cast<void*>(value));
}

void SetObjectField(const ObjectRef& object, std::string_view field, const ObjectRef& value) {
    // For a reference field the runtime takes the object pointer itself, whereas the value fields
    // above pass the address of their bytes.
    mono_field_set_value(object.Get(), FieldOf(object, field), value.Get());
}

ObjectRef NewValueArray(AppDomain& domain, std::string_view elementClass, size_t elementSize, size_t count,
                        const std::function<void(size_t, void*)>& fill) {
    detail::DomainScope scope(domain.Raw());
    MonoClass* klass = domain.FindClass(elementClass);
    if (klass == nullptr) throw NotFoundError(std::string(elementClass) + " is not loaded in this domain");
    int alignment = 0;
    // The native size is used as the stride between slots, so it must equal the managed size. With
    // 12 bytes, element 2 starts at offset 24; if the managed type took 16, it would start at 32
    // and the writes would land in the wrong elements.
    if (static_cast<size_t>(mono_class_value_size(klass, reinterpret_cast<uint32_t*>(&alignment))) !=
        elementSize)
        throw std::invalid_argument(std::string(elementClass) + " does not have the size of the native type");
    MonoArray* array = mono_array_new(domain.Raw(), klass, count);
    // The slots point straight into the managed array, so fill must write at most elementSize
    // bytes and must not keep the pointer.
    for (size_t i = 0; i < count; ++i)
        fill(i, mono_array_addr_with_size(array, static_cast<int>(elementSize), i));
    return domain.Wrap(reinterpret_cast<MonoObject*>(array));
}

namespace detail {

std::vector<uint8_t> BytesFromArray(MonoArray* array) {
    if (array == nullptr) return {};
    const size_t n = mono_array_length(array);
    const auto* data = reinterpret_cast<const uint8_t*>(mono_array_addr_with_size(array, 1, 0));
    // The bytes are copied out, so the result does not depend on the managed array staying alive.
    return std::vector<uint8_t>(data, data + n);
}

MonoArray* NewByteArray(const std::vector<uint8_t>& bytes) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), bytes.size());
    if (!bytes.empty()) std::memcpy(mono_array_addr_with_size(array, 1, 0), bytes.data(), bytes.size());
    return array;
}

MonoArray* NewStringArray(const std::vector<std::string>& texts) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), texts.size());
    // Each string is a new managed object, so it is stored with mono_array_setref, which tells the
    // collector about the reference; a plain memory write would not.
    for (size_t i = 0; i < texts.size(); ++i) mono_array_setref(array, i, NewString(texts[i]));
    return array;
}

std::vector<BoxedValue> BoxedFromArray(MonoArray* array) {
    const size_t count = array != nullptr ? mono_array_length(array) : 0;
    std::vector<BoxedValue> values;
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        MonoObject* item = mono_array_get(array, MonoObject*, i);
        if (item == nullptr) {
            // A null keeps its place as monostate, so index i of the result still matches index i
            // of the array.
            values.emplace_back(std::monostate{});
            continue;
        }
        MonoClass* klass = mono_object_get_class(item);
        // Classes are compared exactly. A boxed enum has a class of its own, so it does not match
        // its underlying int and ends up as text, as do char and the integer types not listed.
        if (klass == mono_get_string_class()) {
            values.emplace_back(ToUtf8(reinterpret_cast<MonoString*>(item)));
        } else if (klass == mono_get_boolean_class()) {
            // The comparison yields a C++ bool, which selects the bool alternative; the raw
            // MonoBoolean is a byte and would be stored as a number.
            values.emplace_back(Unboxed<MonoBoolean>(item) != 0);
        } else if (klass == mono_get_int32_class()) {
            values.emplace_back(Unboxed<int32_t>(item));
        } else if (klass == mono_get_int64_class()) {
            values.emplace_back(Unboxed<int64_t>(item));
        } else if (klass == mono_get_uint32_class()) {
            values.emplace_back(Unboxed<uint32_t>(item));
        } else if (klass == mono_get_int16_class()) {
            values.emplace_back(Unboxed<int16_t>(item));
        } else if (klass == mono_get_byte_class()) {
            values.emplace_back(Unboxed<uint8_t>(item));
        } else if (klass == mono_get_double_class()) {
            values.emplace_back(Unboxed<double>(item));
        } else if (klass == mono_get_single_class()) {
            values.emplace_back(Unboxed<float>(item));
        } else {
            MonoObject* error = nullptr;
            // ToString may be overridden, so this can run managed code. Its exception is rethrown
            // as a C++ one and the values gathered so far are dropped.
            MonoString* text = mono_object_to_string(item, &error);
            if (error != nullptr) ThrowManagedException(error, CurrentHandleTable());
            values.emplace_back(ToUtf8(text));
        }
    }
    return values;
}

}  // namespace detail

}  // namespace hotfix
