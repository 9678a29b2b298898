/*
 * Converts texts, numbers, enums, structs and object references between native and managed form,
 * and tests whether a managed type fits a native one. Typed delegates and internal calls reach the
 * text conversions and type tests through the Marshal templates, while calls by name use
 * ToArgument and ToValue, which choose the conversion at run time from a type code. TypeCode
 * reduces an enum to its integer type, so enums and integers share the same paths. Raw arguments
 * point into the caller's ArgumentSlot or into a managed object, so these must stay alive until
 * the call has been made. New strings are made in the domain current on the thread.
 */
#include "platform/hotfix/Marshal.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/ManagedRef.h"

namespace hotfix::detail {

// A null string gives an empty text, so callers that must tell the two apart, such as the optional
// text Marshal, test for null first.
std::string ToUtf8(MonoString* s) {
    if (s == nullptr) return {};
    const mono_unichar2* chars = mono_string_chars(s);
    const int length = mono_string_length(s);
    std::string out;
    // Only a lower bound: a unit outside ASCII takes two or three bytes, and the text then grows
    // as needed.
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        uint32_t c = chars[i];
        // A high surrogate counts only when a low one follows inside the string. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of i keeps the low half
        // from being read again as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 &&
            chars[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // unpaired surrogate
        }
        // The code point's size picks one to four bytes, the lead byte holding the top bits and
        // each later byte six more: U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

MonoString* NewString(std::string_view utf8) {
    // Decodes leniently: malformed sequences become U+FFFD instead of failing the call.
    std::vector<mono_unichar2> units;
    // Enough for any input, since no sequence gives more units than it has bytes: four bytes give
    // at most two units.
    units.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        uint32_t c = p[i];
        size_t extra = 0;
        // The smallest code point that needs this sequence length. It rejects overlong forms: C0
        // 80 decodes to 0, which is below 0x80, and becomes U+FFFD.
        uint32_t min = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, c &= 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, c &= 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, c &= 0x07, min = 0x10000;
        } else {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        size_t j = 1;
        // Stops at the end of the text or at the first byte that is not a continuation; j is then
        // the number of bytes that belonged to the broken sequence.
        for (; j <= extra; ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i + j] & 0x3F);
        }
        if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            units.push_back(0xFFFD);
            // A complete but invalid sequence is skipped whole. A broken one is skipped only up to
            // the byte that broke it, which is then decoded afresh: E2 82 41 gives U+FFFD and "A".
            // As j is at least 1, the loop always advances.
            i += ok ? extra + 1 : j;
            continue;
        }
        i += extra + 1;
        // Splits a code point above the 16-bit range into a surrogate pair: 0x1F600 less 0x10000
        // is 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<mono_unichar2>(0xD800 + (c >> 10)));
            units.push_back(static_cast<mono_unichar2>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<mono_unichar2>(c));
        }
    }
    return mono_string_new_utf16(mono_domain_get(), units.data(), static_cast<int32_t>(units.size()));
}

// FromWire conversions take their table from here because an internal call passes them only the
// raw value, whereas FromResult is handed a table.
const std::shared_ptr<HandleTable>& CurrentHandleTable() {
    AppDomain* domain = AppDomain::Current();
    if (domain == nullptr) throw std::logic_error("no hotfix domain is current on this thread");
    return domain->Handles();
}

// A null array is absent, but an empty one gives an empty list. Elements are read as object
// pointers, so the array must hold references; an int[] would be misread.
ValueArray ValuesOfArray(MonoArray* array) {
    if (array == nullptr) return std::nullopt;
    AppDomain& domain = AppDomain::Calling();
    const size_t n = mono_array_length(array);
    std::vector<Value> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(domain.ToValue(mono_array_get(array, MonoObject*, i)));
    return out;
}

// Expects a code already resolved by TypeCode, as an enum's own VALUETYPE code gives none, and raw
// must point to a value of that code's width. Booleans and floating-point codes give none too.
std::optional<int64_t> ReadInteger(int code, const void* raw) {
    switch (code) {
        case MONO_TYPE_CHAR:
        case MONO_TYPE_U2:
            return *static_cast<const uint16_t*>(raw);
        case MONO_TYPE_I1:
            return *static_cast<const int8_t*>(raw);
        case MONO_TYPE_U1:
            return *static_cast<const uint8_t*>(raw);
        case MONO_TYPE_I2:
            return *static_cast<const int16_t*>(raw);
        case MONO_TYPE_I4:
            return *static_cast<const int32_t*>(raw);
        case MONO_TYPE_U4:
            return *static_cast<const uint32_t*>(raw);
        case MONO_TYPE_I8:
            return *static_cast<const int64_t*>(raw);
        case MONO_TYPE_U8:
            // Values above the int64 maximum turn negative: the largest ulong reads as -1.
            return static_cast<int64_t>(*static_cast<const uint64_t*>(raw));
        default:
            return std::nullopt;
    }
}

// A null type also gives 0, a code that no Marshal accepts. An enum based on byte gives the code
// of byte, so a native uint8_t matches it as well.
int TypeCode(MonoType* type) {
    if (type == nullptr || mono_type_is_byref(type)) return 0;
    int code = mono_type_get_type(type);
    if (code == MONO_TYPE_VALUETYPE) {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (mono_class_is_enum(klass)) return mono_type_get_type(mono_class_enum_basetype(klass));
    }
    return code;
}

bool IsReferenceType(MonoType* type) {
    return type != nullptr && !mono_type_is_byref(type) && mono_type_is_reference(type);
}

// Enums have the VALUETYPE code too and give their own name; a generic struct has a different code
// and gives an empty one.
std::string ValueTypeName(MonoType* type) {
    if (type == nullptr || mono_type_is_byref(type) || mono_type_get_type(type) != MONO_TYPE_VALUETYPE)
        return {};
    return ClassFullName(mono_class_from_mono_type(type));
}

// Looks at the raw type code, because TypeCode would already have replaced the enum by its integer
// type.
bool IsEnum(MonoType* type) {
    return type != nullptr && !mono_type_is_byref(type) && mono_type_get_type(type) == MONO_TYPE_VALUETYPE &&
           mono_class_is_enum(mono_class_from_mono_type(type));
}

// The boxed value must not be null; Marshal<EnumValue>::FromResult tests that before it calls.
int64_t EnumToInt(MonoObject* boxed) {
    MonoClass* klass = mono_object_get_class(boxed);
    const int code = TypeCode(mono_class_get_type(klass));
    // Enums have integer underlying types only; the widest read is the fallback, as for long.
    return ReadInteger(code == MONO_TYPE_U8 ? MONO_TYPE_I8 : code, mono_object_unbox(boxed)).value_or(0);
}

// Null fits any reference parameter, so it passes unchecked. The index counts from 0, the message
// from 1.
void CheckReferenceArgument(MonoObject* object, MonoType* type, size_t index) {
    if (object == nullptr || type == nullptr) return;
    MonoClass* klass = mono_class_from_mono_type(type);
    if (klass != nullptr && mono_object_isinst(object, klass) == nullptr)
        throw TypeError("delegate argument " + std::to_string(index + 1) + ": a " +
                        ClassFullName(mono_object_get_class(object)) + " is not a " + ClassFullName(klass));
}

// --- Values: the dynamic form of calls by name.

std::string TypeDisplayName(MonoType* type) {
    char* name = mono_type_get_name(type);
    std::string out = name != nullptr ? name : "?";
    mono_free(name);
    return out;
}

std::string MethodDisplayName(MonoMethod* method) {
    MonoClass* klass = mono_method_get_class(method);
    std::string out = ClassFullName(klass) + "." + mono_method_get_name(method) + "(";
    MonoMethodSignature* sig = mono_method_signature(method);
    // Must start as null, so that the walk begins at the first parameter.
    void* iter = nullptr;
    bool first = true;
    while (MonoType* p = mono_signature_get_params(sig, &iter)) {
        out += (first ? "" : ",") + TypeDisplayName(p);
        first = false;
    }
    return out + ")";
}

namespace {

// The returned pointer leads into the slot, so the slot has to outlive the invocation.
template <class T>
void* Store(ArgumentSlot& slot, T value) {
    static_assert(sizeof(T) <= sizeof(ArgumentSlot));
    std::memcpy(slot.bytes, &value, sizeof(T));
    return slot.bytes;
}

// Integer argument within the range of the managed parameter.
template <class T>
void* StoreInteger(ArgumentSlot& slot, int64_t v, bool& ok) {
    if constexpr (std::is_unsigned_v<T>) {
        // The sign is tested before the cast: as uint64_t, -1 would be the largest value and pass
        // for a ulong. On failure ok is cleared and null returned, as for 300 in a byte.
        if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return ok = false, nullptr;
    } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return ok = false, nullptr;
    }
    return Store<T>(slot, static_cast<T>(v));
}

}  // namespace

// Boxes are made in the given domain but texts in the thread's current one, so the two are
// expected to be the same.
MonoObject* BoxForObject(MonoDomain* domain, const Value& v) {
    if (auto* b = std::get_if<bool>(&v)) {
        MonoBoolean raw = *b ? 1 : 0;
        return mono_value_box(domain, mono_get_boolean_class(), &raw);
    }
    if (auto* i = std::get_if<int64_t>(&v)) {
        // Integers box as int when they fit (what C# code casts them back to), else as long.
        if (*i >= std::numeric_limits<int32_t>::min() && *i <= std::numeric_limits<int32_t>::max()) {
            // Managed code that unboxes has to name the exact type: 7 arrives as an int,
            // 3000000000 as a long.
            int32_t raw = static_cast<int32_t>(*i);
            return mono_value_box(domain, mono_get_int32_class(), &raw);
        }
        int64_t raw = *i;
        return mono_value_box(domain, mono_get_int64_class(), &raw);
    }
    if (auto* d = std::get_if<double>(&v)) {
        double raw = *d;
        return mono_value_box(domain, mono_get_double_class(), &raw);
    }
    if (auto* s = std::get_if<std::string>(&v)) return reinterpret_cast<MonoObject*>(NewString(*s));
    if (auto* o = std::get_if<ObjectRef>(&v)) return o->Get();
    return nullptr;
}

// Primitives are written to the slot and returned as a pointer into it; structs give a pointer
// into their box, and reference types the object itself, which is null for nil.
void* ToArgument(MonoDomain* domain, const Value& v, MonoType* type, ArgumentSlot& slot, MonoMethod* method,
                 size_t index) {
    auto fail = [&]() -> ArgumentError {
        return ArgumentError("argument " + std::to_string(index + 1) + " of " + MethodDisplayName(method) +
                             ": expected " + TypeDisplayName(type) + ", got " + Describe(v));
    };
    // Tested before the switch, since TypeCode gives 0 for a byref type and would send it to the
    // default branch.
    if (mono_type_is_byref(type))
        throw ArgumentError("argument " + std::to_string(index + 1) + " of " + MethodDisplayName(method) +
                            ": ref/out parameters cannot be passed by name");
    const int code = detail::TypeCode(type);
    const int64_t* i = std::get_if<int64_t>(&v);
    bool ok = true;
    void* out = nullptr;
    switch (code) {
        case MONO_TYPE_BOOLEAN:
            // Only a boolean fits; the integers 0 and 1 are refused.
            if (auto* b = std::get_if<bool>(&v)) return Store<MonoBoolean>(slot, *b ? 1 : 0);
            throw fail();
        case MONO_TYPE_CHAR:
            // The integer cases leave out null when the value is not an integer, so a double such
            // as 2.0 is refused as well. Enum parameters arrive in these cases under their integer
            // type.
            if (i) out = StoreInteger<uint16_t>(slot, *i, ok);
            break;
        case MONO_TYPE_I1:
            if (i) out = StoreInteger<int8_t>(slot, *i, ok);
            break;
        case MONO_TYPE_U1:
            if (i) out = StoreInteger<uint8_t>(slot, *i, ok);
            break;
        case MONO_TYPE_I2:
            if (i) out = StoreInteger<int16_t>(slot, *i, ok);
            break;
        case MONO_TYPE_U2:
            if (i) out = StoreInteger<uint16_t>(slot, *i, ok);
            break;
        case MONO_TYPE_I4:
            if (i) out = StoreInteger<int32_t>(slot, *i, ok);
            break;
        case MONO_TYPE_U4:
            if (i) out = StoreInteger<uint32_t>(slot, *i, ok);
            break;
        case MONO_TYPE_I8:
            if (i) out = Store<int64_t>(slot, *i);
            break;
        case MONO_TYPE_U8:
            if (i) out = StoreInteger<uint64_t>(slot, *i, ok);
            break;
        case MONO_TYPE_R4:
            // Floating-point parameters also take integers. Large ones may lose precision, as no
            // range is checked here.
            if (auto* d = std::get_if<double>(&v)) return Store<float>(slot, static_cast<float>(*d));
            if (i) return Store<float>(slot, static_cast<float>(*i));
            throw fail();
        case MONO_TYPE_R8:
            if (auto* d = std::get_if<double>(&v)) return Store<double>(slot, *d);
            if (i) return Store<double>(slot, static_cast<double>(*i));
            throw fail();
        case MONO_TYPE_VALUETYPE:
        case MONO_TYPE_GENERICINST:
            // The generic instance code covers both structs and classes; the classes fall through
            // to the reference handling below.
            if (!mono_type_is_reference(type)) {
                // A struct: the value must hold a boxed instance of exactly that struct.
                MonoClass* klass = mono_class_from_mono_type(type);
                auto* o = std::get_if<ObjectRef>(&v);
                // The class must be identical, because the callee reads the raw bytes with this
                // struct's layout.
                if (o == nullptr || o->Get() == nullptr || o->Class() != klass) throw fail();
                return mono_object_unbox(o->Get());
            }
            [[fallthrough]];
        default: {
            if (!mono_type_is_reference(type)) throw fail();
            // Nil passes for a reference type only; the value type cases above refuse it.
            if (IsNil(v)) return nullptr;
            MonoClass* klass = mono_class_from_mono_type(type);
            MonoObject* object = nullptr;
            if (code == MONO_TYPE_OBJECT) {
                object = BoxForObject(domain, v);
            } else if (auto* o = std::get_if<ObjectRef>(&v)) {
                object = o->Get();
            } else if (auto* s = std::get_if<std::string>(&v)) {
                // Besides string itself, this admits types that a string can be assigned to, such
                // as the interfaces it implements.
                if (code == MONO_TYPE_STRING || mono_class_is_assignable_from(klass, mono_get_string_class()))
                    object = reinterpret_cast<MonoObject*>(NewString(*s));
                else
                    throw fail();
            } else {
                throw fail();
            }
            // The last check for all the branches above. A reference that holds no object passes
            // as null.
            if (object != nullptr && mono_object_isinst(object, klass) == nullptr) throw fail();
            return object;
        }
    }
    // Both failures end here: a value that is not an integer, and an integer out of the
    // parameter's range.
    if (!ok || out == nullptr) throw fail();
    return out;
}

// The exact type of a number is lost on the way: a boxed byte 5 becomes an int64_t 5, which
// BoxForObject would box as an int. Boxed chars and enums become plain integers too.
Value ToValue(MonoObject* object, const std::shared_ptr<HandleTable>& table) {
    if (object == nullptr) return Nil;
    MonoClass* klass = mono_object_get_class(object);
    if (!mono_class_is_valuetype(klass)) {
        if (klass == mono_get_string_class()) return ToUtf8(reinterpret_cast<MonoString*>(object));
        return ObjectRef(table, object);
    }
    const void* raw = mono_object_unbox(object);
    const int code = TypeCode(mono_class_get_type(klass));
    switch (code) {
        case MONO_TYPE_BOOLEAN:
            return *static_cast<const MonoBoolean*>(raw) != 0;
        case MONO_TYPE_R4:
            return static_cast<double>(*static_cast<const float*>(raw));
        case MONO_TYPE_R8:
            return *static_cast<const double*>(raw);
        default:
            // Structs have no integer code, so they stay boxed behind a reference, the form that
            // ToArgument takes them back in.
            if (std::optional<int64_t> i = ReadInteger(code, raw)) return *i;
            return ObjectRef(table, object);
    }
}

// Climbs from the parameter's class through its base classes, so a parameter of a derived class
// matches its base's name. Interfaces are not part of that chain.
bool AcceptsNamedClass(MonoType* type, const char* fullName) {
    if (!IsReferenceType(type)) return false;
    for (MonoClass* k = mono_class_from_mono_type(type); k != nullptr; k = mono_class_get_parent(k))
        if (ClassFullName(k) == fullName) return true;
    return false;
}

bool AcceptsLoadedClass(MonoType* type) {
    if (!IsReferenceType(type)) return false;
    const int code = mono_type_get_type(type);
    // Strings, arrays and plain object parameters have codes of their own and are refused here.
    if (code != MONO_TYPE_CLASS && code != MONO_TYPE_GENERICINST) return false;
    MonoClass* klass = mono_class_from_mono_type(type);
    // Delegates are refused even when a loaded assembly declares them.
    return klass != nullptr && mono_class_get_image(klass) != mono_get_corlib() &&
           !mono_class_is_delegate(klass);
}

}  // namespace hotfix::detail
