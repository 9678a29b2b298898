// How native types cross into managed code and back, for typed delegates and internal calls.
//
// Marshal<T> describes one native type:
//   Name()                       the managed spelling used in messages ("int", "string", "KorEngine.Vector3")
//   Accepts(MonoType*)           whether a managed parameter or result of that type matches T
//   Slot / ToArg(v, slot)        argument for mono_runtime_invoke / delegate invoke: a pointer to the raw
//   value
//                                for value types, the object itself for reference types
//   FromResult(boxed, table)     a result coming back (value types boxed)
//   Wire / FromWire / ToWire     the type an internal call receives or returns in place of T
//
// Value types registered as blittable (ValueTypeTraits) travel by pointer, never boxed: an internal call
// takes `const eng::Vector3*` (the managed side declares `ref`/`out`), a delegate of that shape gets a
// pointer to the native value.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Value.h"

namespace hotfix {

// Specialise for a trivially copyable native struct whose layout equals a sequential managed struct:
//   template <> struct ValueTypeTraits<eng::Vector3> {
//       static constexpr bool kBlittable = true;
//       static constexpr const char* kManagedName = "KorEngine.Vector3";
//   };
template <class T>
struct ValueTypeTraits {
    static constexpr bool kBlittable = false;
};

namespace detail {

std::string ToUtf8(MonoString* s);
MonoString* NewString(std::string_view utf8);
// The handle table of the AppDomain whose domain is current on this thread; throws when there is none.
const std::shared_ptr<HandleTable>& CurrentHandleTable();
// The underlying type code of a managed type: enums resolve to their integer type, byref types give 0.
int TypeCode(MonoType* type);
bool IsReferenceType(MonoType* type);
// Full name of the class of a value type parameter ("" for non value types).
std::string ValueTypeName(MonoType* type);
bool IsEnum(MonoType* type);
// The integer stored at raw, for the integer type codes (char included; unsigned long wraps); none for the
// others.
std::optional<int64_t> ReadInteger(int code, const void* raw);
int64_t EnumToInt(MonoObject* boxed);
// Throws TypeError when a reference argument is not an instance of the parameter's class.
void CheckReferenceArgument(MonoObject* object, MonoType* type, size_t index);

// --- Values (Value.h): the dynamic form used by calls by name, whose parameter types are known only from the
// method's signature. One argument of such a call is stored in an ArgumentSlot on the calling frame.
struct alignas(16) ArgumentSlot {
    unsigned char bytes[16];
};
// The raw argument for parameter `index` (from 0) of `type`; throws ArgumentError when the value does not fit
// (numbers out of the parameter's range included). Texts become strings, objects pass when they are
// instances of the parameter's class, an `object` parameter takes boxed primitives (see BoxForObject).
void* ToArgument(MonoDomain* domain, const Value& v, MonoType* type, ArgumentSlot& slot, MonoMethod* method,
                 size_t index);
// A value as an `object`: booleans and doubles boxed, integers boxed as int when they fit (else as long),
// texts as strings, objects as themselves, nil as null.
MonoObject* BoxForObject(MonoDomain* domain, const Value& v);
// A managed object as a Value: strings and boxed primitives become primitives, anything else an ObjectRef
// of the table.
Value ToValue(MonoObject* object, const std::shared_ptr<HandleTable>& table);
// "Ns.Type.Method(int,string)" and "int", for messages.
std::string MethodDisplayName(MonoMethod* method);
std::string TypeDisplayName(MonoType* type);

template <class T, int Code>
struct PrimitiveMarshal {
    using Slot = T;
    using Wire = T;
    static bool Accepts(MonoType* type) { return TypeCode(type) == Code; }
    static void* ToArg(const T& v, Slot& slot) {
        slot = v;
        return &slot;
    }
    static T FromResult(MonoObject* boxed, const std::shared_ptr<HandleTable>&) {
        if (boxed == nullptr) return T{};
        T v;
        std::memcpy(&v, mono_object_unbox(boxed), sizeof(T));
        return v;
    }
    static T FromWire(Wire w) { return w; }
    static Wire ToWire(T v) { return v; }
};

}  // namespace detail

template <class T, class Enable = void>
struct Marshal;

template <>
struct Marshal<int32_t> : detail::PrimitiveMarshal<int32_t, MONO_TYPE_I4> {
    static std::string Name() { return "int"; }
};
template <>
struct Marshal<uint32_t> : detail::PrimitiveMarshal<uint32_t, MONO_TYPE_U4> {
    static std::string Name() { return "uint"; }
};
template <>
struct Marshal<int64_t> : detail::PrimitiveMarshal<int64_t, MONO_TYPE_I8> {
    static std::string Name() { return "long"; }
};
template <>
struct Marshal<uint8_t> : detail::PrimitiveMarshal<uint8_t, MONO_TYPE_U1> {
    static std::string Name() { return "byte"; }
};
template <>
struct Marshal<float> : detail::PrimitiveMarshal<float, MONO_TYPE_R4> {
    static std::string Name() { return "float"; }
};
template <>
struct Marshal<double> : detail::PrimitiveMarshal<double, MONO_TYPE_R8> {
    static std::string Name() { return "double"; }
};

template <>
struct Marshal<bool> {
    using Slot = MonoBoolean;
    using Wire = MonoBoolean;
    static std::string Name() { return "bool"; }
    static bool Accepts(MonoType* type) { return detail::TypeCode(type) == MONO_TYPE_BOOLEAN; }
    static void* ToArg(bool v, Slot& slot) {
        slot = v ? 1 : 0;
        return &slot;
    }
    static bool FromResult(MonoObject* boxed, const std::shared_ptr<detail::HandleTable>&) {
        return boxed != nullptr && *static_cast<MonoBoolean*>(mono_object_unbox(boxed)) != 0;
    }
    static bool FromWire(Wire w) { return w != 0; }
    static Wire ToWire(bool v) { return v ? 1 : 0; }
};

template <>
struct Marshal<std::string> {
    using Slot = MonoString*;
    using Wire = MonoString*;
    static std::string Name() { return "string"; }
    static bool Accepts(MonoType* type) { return detail::TypeCode(type) == MONO_TYPE_STRING; }
    static void* ToArg(const std::string& v, Slot& slot) {
        slot = detail::NewString(v);
        return slot;
    }
    static std::string FromResult(MonoObject* result, const std::shared_ptr<detail::HandleTable>&) {
        return detail::ToUtf8(reinterpret_cast<MonoString*>(result));
    }
    static std::string FromWire(Wire w) { return detail::ToUtf8(w); }
    static Wire ToWire(const std::string& v) { return detail::NewString(v); }
};

// A nullable text: a null managed string is an absent text, and an absent text becomes null.
template <>
struct Marshal<std::optional<std::string>> {
    using Slot = MonoString*;
    using Wire = MonoString*;
    static std::string Name() { return "string"; }
    static bool Accepts(MonoType* type) { return detail::TypeCode(type) == MONO_TYPE_STRING; }
    static void* ToArg(const std::optional<std::string>& v, Slot& slot) {
        slot = v ? detail::NewString(*v) : nullptr;
        return slot;
    }
    static std::optional<std::string> FromResult(MonoObject* result,
                                                 const std::shared_ptr<detail::HandleTable>&) {
        if (result == nullptr) return std::nullopt;
        return detail::ToUtf8(reinterpret_cast<MonoString*>(result));
    }
    static std::optional<std::string> FromWire(Wire w) {
        if (w == nullptr) return std::nullopt;
        return detail::ToUtf8(w);
    }
    static Wire ToWire(const std::optional<std::string>& v) { return v ? detail::NewString(*v) : nullptr; }
};

// Any managed reference (object, class, array, delegate).
template <>
struct Marshal<ObjectRef> {
    using Slot = MonoObject*;
    using Wire = MonoObject*;
    static std::string Name() { return "object"; }
    static bool Accepts(MonoType* type) { return detail::IsReferenceType(type); }
    static void* ToArg(const ObjectRef& v, Slot& slot) {
        slot = v.Get();
        return slot;
    }
    static ObjectRef FromResult(MonoObject* result, const std::shared_ptr<detail::HandleTable>& table) {
        return ObjectRef(table, result);
    }
    static ObjectRef FromWire(Wire w) { return ObjectRef(detail::CurrentHandleTable(), w); }
    static Wire ToWire(const ObjectRef& v) { return v.Get(); }
};

// An `object[]` parameter of an internal call, each element converted as AppDomain::ToValue does (in the
// calling domain); a null array is absent.
using ValueArray = std::optional<std::vector<Value>>;

namespace detail {
ValueArray ValuesOfArray(MonoArray* array);
}  // namespace detail

template <>
struct Marshal<ValueArray> {
    using Wire = MonoArray*;
    static ValueArray FromWire(Wire w) { return detail::ValuesOfArray(w); }
};

// A value of any enumeration type, by its integer value.
struct EnumValue {
    int64_t value = 0;
    friend bool operator==(EnumValue a, EnumValue b) { return a.value == b.value; }
};

template <>
struct Marshal<EnumValue> {
    using Slot = int64_t;  // read by the callee at the enum's own (smaller or equal) width, little-endian
    static std::string Name() { return "enum"; }
    static bool Accepts(MonoType* type) { return detail::IsEnum(type); }
    static void* ToArg(EnumValue v, Slot& slot) {
        slot = v.value;
        return &slot;
    }
    static EnumValue FromResult(MonoObject* boxed, const std::shared_ptr<detail::HandleTable>&) {
        return EnumValue{boxed != nullptr ? detail::EnumToInt(boxed) : 0};
    }
};

// Blittable structs: by pointer into managed code, copied out of boxed results.
template <class T>
struct Marshal<T, std::enable_if_t<ValueTypeTraits<T>::kBlittable>> {
    static_assert(std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>);
    using Slot = T;
    static std::string Name() { return ValueTypeTraits<T>::kManagedName; }
    static bool Accepts(MonoType* type) {
        return detail::ValueTypeName(type) == ValueTypeTraits<T>::kManagedName;
    }
    static void* ToArg(const T& v, Slot& slot) {
        slot = v;
        return &slot;
    }
    static T FromResult(MonoObject* boxed, const std::shared_ptr<detail::HandleTable>&) {
        T v{};
        if (boxed != nullptr) std::memcpy(&v, mono_object_unbox(boxed), sizeof(T));
        return v;
    }
};

// Raw pointers pass unchanged through internal calls (structs by `ref`/`out`, MonoObject*, MonoString*).
template <class T>
struct Marshal<T*> {
    using Wire = T*;
    static T* FromWire(Wire w) { return w; }
    static Wire ToWire(T* v) { return v; }
};

template <>
struct Marshal<void> {
    using Wire = void;
};

}  // namespace hotfix
