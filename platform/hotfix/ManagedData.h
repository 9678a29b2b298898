// Managed arrays, boxed values and plain fields for internal calls that pass data rather than objects:
//
//   std::vector<uint8_t>      <-> byte[]      (null arrives as empty; results are new arrays in the calling
//                                              domain)
//   std::vector<std::string>   -> string[]    (results only)
//   std::vector<BoxedValue>   <-  object[]    (null arrives as empty): nulls, strings and the primitive types
//                                              below keep their kind, any other object arrives as the text of
//                                              its ToString() (an exception it throws reaches the caller)
//
// and the few object operations a binding needs beyond Value.h: the text of a string object, a new object of
// a loaded class whose constructor is not run, and 64-bit integer fields by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/hotfix/Marshal.h"
#include "platform/hotfix/Value.h"

typedef struct _MonoArray MonoArray;

namespace hotfix {

class AppDomain;

// An element of an object[] as native code sees it.
using BoxedValue = std::variant<std::monostate, bool, int32_t, int64_t, uint32_t, int16_t, uint8_t, double,
                                float, std::string>;

// The text of a string object; none for null or any other object.
std::optional<std::string> StringOf(const ObjectRef& object);
// A new instance of a loaded class of the domain with every field zero and no constructor run. Throws
// NotFoundError when the class is not loaded there.
ObjectRef NewUninitialisedObject(AppDomain& domain, std::string_view className);
// The 64-bit integer field of that name of the object's class. Throws NotFoundError for a missing field and
// NullReferenceError for a null object.
int64_t GetInt64Field(const ObjectRef& object, std::string_view field);
void SetInt64Field(const ObjectRef& object, std::string_view field, int64_t value);
// The same for a 32-bit integer field.
int32_t GetInt32Field(const ObjectRef& object, std::string_view field);
// Any field of that name along the object's class and its bases: its bytes copied from value, which must hold
// the field's type (a plain value type such as a bool or a vector); a reference field from an object (null
// stores null). Throw NotFoundError for a missing field.
void SetFieldBytes(const ObjectRef& object, std::string_view field, const void* value);
template <class T>
void SetField(const ObjectRef& object, std::string_view field, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are copied into managed fields");
    SetFieldBytes(object, field, &value);
}
void SetObjectField(const ObjectRef& object, std::string_view field, const ObjectRef& value);

// A new array of the loaded value type elementClass with count elements; fill(i, slot) writes element i into
// its slot. elementSize must be the managed type's size (std::invalid_argument otherwise).
ObjectRef NewValueArray(AppDomain& domain, std::string_view elementClass, size_t elementSize, size_t count,
                        const std::function<void(size_t, void*)>& fill);
template <class T>
ObjectRef NewValueArray(AppDomain& domain, std::string_view elementClass, const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are copied into managed arrays");
    return NewValueArray(domain, elementClass, sizeof(T), values.size(),
                         [&values](size_t i, void* slot) { std::memcpy(slot, &values[i], sizeof(T)); });
}

// A new byte[] of the domain holding a copy of bytes.
ObjectRef NewByteArray(AppDomain& domain, std::span<const uint8_t> bytes);

namespace detail {

std::vector<uint8_t> BytesFromArray(MonoArray* array);
MonoArray* NewByteArray(const std::vector<uint8_t>& bytes);
MonoArray* NewStringArray(const std::vector<std::string>& texts);
std::vector<BoxedValue> BoxedFromArray(MonoArray* array);

}  // namespace detail

template <>
struct Marshal<std::vector<uint8_t>> {
    using Wire = MonoArray*;
    static std::vector<uint8_t> FromWire(Wire w) { return detail::BytesFromArray(w); }
    static Wire ToWire(const std::vector<uint8_t>& v) { return detail::NewByteArray(v); }
};

template <>
struct Marshal<std::vector<std::string>> {
    using Wire = MonoArray*;
    static Wire ToWire(const std::vector<std::string>& v) { return detail::NewStringArray(v); }
};

template <>
struct Marshal<std::vector<BoxedValue>> {
    using Wire = MonoArray*;
    static std::vector<BoxedValue> FromWire(Wire w) { return detail::BoxedFromArray(w); }
};

}  // namespace hotfix
