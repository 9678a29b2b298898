#include "platform/hotfix/ObjectJson.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/ManagedCall.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace {

using Table = std::shared_ptr<detail::HandleTable>;

// The root sits at depth 0 and the tests are "depth > kMaxDepth", so an object at depth 64 still
// passes and one at 65 throws. This also ends the walk over a cyclic object graph before it can
// use up the native stack.
constexpr int kMaxDepth = 64;

// Public instance fields, base class first, in declaration order.
std::vector<MonoClassField*> Fields(MonoClass* klass) {
    // Collected from the derived class upwards, then walked backwards: for B deriving from A the
    // chain is [B, A], and A's fields come out first.
    std::vector<MonoClass*> chain;
    for (MonoClass* k = klass; k != nullptr && k != mono_get_object_class(); k = mono_class_get_parent(k)) {
        if (mono_class_is_valuetype(k) && k != klass) break;  // System.ValueType and above
        chain.push_back(k);
    }
    std::vector<MonoClassField*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // mono_class_get_fields yields only the fields a class declares itself, hence the chain.
        // The iterator has to start at null again for each class.
        void* iter = nullptr;
        while (MonoClassField* f = mono_class_get_fields(*it, &iter)) {
            const uint32_t flags = mono_field_get_flags(f);
            if (flags & MONO_FIELD_ATTR_STATIC) continue;
            // The access level is a number held in the masked bits, not a flag of its own, so it
            // is compared as a whole. A test for single bits would let other access levels
            // through.
            if ((flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK) != MONO_FIELD_ATTR_PUBLIC) continue;
            out.push_back(f);
        }
    }
    return out;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Formats from the float itself: 0.1f gives 0.1, whereas passing it to Writer::Double would widen
// it first and print 0.10000000149011612. to_chars adds no terminator, so the length comes from
// the end pointer it returns.
void WriteFloat(Writer& w, float v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    w.RawValue(buf, static_cast<size_t>(res.ptr - buf), rapidjson::kNumberType);
}

void WriteObject(Writer& w, MonoObject* object, int depth);

// A value of the given type stored at raw (a field's or an array element's storage).
void WriteRaw(Writer& w, MonoType* type, const void* raw, int depth) {
    int code = mono_type_get_type(type);
    MonoClass* klass = mono_class_from_mono_type(type);
    // An enum is stored exactly like its underlying integer, so its code is replaced by that
    // type's code: an enum based on byte takes the MONO_TYPE_U1 case and is written as a number.
    if (code == MONO_TYPE_VALUETYPE && mono_class_is_enum(klass))
        code = mono_type_get_type(mono_class_enum_basetype(klass));
    switch (code) {
        case MONO_TYPE_BOOLEAN:
            w.Bool(*static_cast<const MonoBoolean*>(raw) != 0);
            return;
        case MONO_TYPE_I1:
            w.Int(*static_cast<const int8_t*>(raw));
            return;
        case MONO_TYPE_U1:
            w.Uint(*static_cast<const uint8_t*>(raw));
            return;
        case MONO_TYPE_I2:
            w.Int(*static_cast<const int16_t*>(raw));
            return;
        case MONO_TYPE_U2:
            w.Uint(*static_cast<const uint16_t*>(raw));
            return;
        case MONO_TYPE_CHAR: {
            char16_t c = *static_cast<const char16_t*>(raw);
            // One UTF-16 unit becomes a managed string of length 1, so that it shares the UTF-8
            // conversion used for strings. This allocates in the current domain.
            std::string s = detail::ToUtf8(
                mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(&c), 1));
            w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return;
        }
        case MONO_TYPE_I4:
            w.Int(*static_cast<const int32_t*>(raw));
            return;
        case MONO_TYPE_U4:
            w.Uint(*static_cast<const uint32_t*>(raw));
            return;
        case MONO_TYPE_I8:
            w.Int64(*static_cast<const int64_t*>(raw));
            return;
        case MONO_TYPE_U8:
            w.Uint64(*static_cast<const uint64_t*>(raw));
            return;
        case MONO_TYPE_R4:
            WriteFloat(w, *static_cast<const float*>(raw));
            return;
        case MONO_TYPE_R8:
            w.Double(*static_cast<const double*>(raw));
            return;
        case MONO_TYPE_VALUETYPE: {
            // Structs nested in structs recurse through WriteRaw alone, so the check in
            // WriteObject would not see them.
            if (depth > kMaxDepth) throw TypeError("JsonMapper.ToJson: nesting deeper than 64");
            w.StartObject();
            // raw points at the struct's data, after any header. With a 16-byte MonoObject, a
            // first int field at offset 16 is found at raw + 0 and a second one at offset 20 at
            // raw + 4.
            for (MonoClassField* f : Fields(klass)) {
                w.Key(mono_field_get_name(f));
                // Offsets of a struct's fields count the object header of a boxed instance.
                const auto* at =
                    static_cast<const char*>(raw) + mono_field_get_offset(f) - sizeof(MonoObject);
                MonoType* ft = mono_field_get_type(f);
                if (mono_type_is_reference(ft))
                    WriteObject(w, *reinterpret_cast<MonoObject* const*>(at), depth + 1);
                else
                    WriteRaw(w, ft, at, depth + 1);
            }
            w.EndObject();
            return;
        }
        default:
            WriteObject(w, *static_cast<MonoObject* const*>(raw), depth);
    }
}

void WriteObject(Writer& w, MonoObject* object, int depth) {
    // Tested before the depth, so a null reference below the deepest permitted object is still
    // written as null.
    if (object == nullptr) return (void)w.Null();
    if (depth > kMaxDepth) throw TypeError("JsonMapper.ToJson: nesting deeper than 64 (a cycle?)");
    MonoClass* klass = mono_object_get_class(object);
    if (klass == mono_get_string_class()) {
        std::string s = detail::ToUtf8(reinterpret_cast<MonoString*>(object));
        w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
        return;
    }
    // A boxed value adds no JSON level, so the depth stays the same. Unboxing gives the address
    // just past the header, which is what WriteRaw expects.
    if (mono_class_is_valuetype(klass))
        return WriteRaw(w, mono_class_get_type(klass), mono_object_unbox(object), depth);
    if (mono_class_get_rank(klass) == 1) {
        auto* array = reinterpret_cast<MonoArray*>(object);
        MonoClass* element = mono_class_get_element_class(klass);
        MonoType* et = mono_class_get_type(element);
        // The distance between elements in bytes. Structs lie inline in the array, while elements
        // of a reference type are pointer-sized slots that have to be dereferenced.
        const int size = mono_array_element_size(klass);
        w.StartArray();
        for (uintptr_t i = 0; i < mono_array_length(array); ++i) {
            const char* at = mono_array_addr_with_size(array, size, i);
            if (mono_type_is_reference(et))
                WriteObject(w, *reinterpret_cast<MonoObject* const*>(at), depth + 1);
            else
                WriteRaw(w, et, at, depth + 1);
        }
        w.EndArray();
        return;
    }
    if (mono_class_is_delegate(klass)) throw TypeError("JsonMapper.ToJson: a delegate has no JSON form");
    w.StartObject();
    for (MonoClassField* f : Fields(klass)) {
        w.Key(mono_field_get_name(f));
        MonoType* ft = mono_field_get_type(f);
        if (mono_type_is_reference(ft)) {
            MonoObject* value = nullptr;
            mono_field_get_value(object, f, &value);
            WriteObject(w, value, depth + 1);
        } else {
            // Here the base address is the object including its header, so the field offset
            // applies unchanged, unlike in WriteRaw.
            const char* at = reinterpret_cast<const char*>(object) + mono_field_get_offset(f);
            WriteRaw(w, ft, at, depth + 1);
        }
    }
    w.EndObject();
}

MonoObject* ReadObject(const Table& table, MonoClass* klass, const rapidjson::Value& v, int depth);

// Never returns, so callers need no return after it. The type name is allocated by Mono for the
// caller: it is copied into the message and then released before the throw.
[[noreturn]] void Misfit(const char* what, MonoType* type) {
    char* name = mono_type_get_name(type);
    std::string text = std::string("JsonMapper.ToObject: ") + what + " does not fit " + (name ? name : "?");
    mono_free(name);
    throw TypeError(text);
}

// Range-checks a JSON integer for T and copies it into untyped storage. RapidJSON marks 5 as both
// Int64 and Uint64, -5 as Int64 only and values above the int64 maximum as Uint64 only. So 200 for
// an int8_t fails the maximum of 127, and -1 for any unsigned type fails IsUint64. Both 1.0 and
// null are refused as non-integers.
template <class T>
void StoreInt(void* out, const rapidjson::Value& v, MonoType* type) {
    if (!v.IsInt64() && !v.IsUint64()) Misfit("a non-integer", type);
    if constexpr (std::is_unsigned_v<T>) {
        if (!v.IsUint64() || v.GetUint64() > std::numeric_limits<T>::max()) Misfit("the number", type);
        T x = static_cast<T>(v.GetUint64());
        std::memcpy(out, &x, sizeof x);
    } else {
        // IsInt64 has to come first: GetInt64 may only be called on a value that holds one.
        if (!v.IsInt64() || v.GetInt64() < std::numeric_limits<T>::min() ||
            v.GetInt64() > std::numeric_limits<T>::max())
            Misfit("the number", type);
        T x = static_cast<T>(v.GetInt64());
        std::memcpy(out, &x, sizeof x);
    }
}

// Reads a JSON value into storage of the given type (a field's or an array element's).
void ReadRaw(const Table& table, MonoType* type, const rapidjson::Value& v, void* out, int depth) {
    int code = mono_type_get_type(type);
    MonoClass* klass = mono_class_from_mono_type(type);
    if (code == MONO_TYPE_VALUETYPE && mono_class_is_enum(klass))
        code = mono_type_get_type(mono_class_enum_basetype(klass));
    switch (code) {
        case MONO_TYPE_BOOLEAN: {
            if (!v.IsBool()) Misfit("a non-boolean", type);
            MonoBoolean b = v.GetBool() ? 1 : 0;
            std::memcpy(out, &b, sizeof b);
            return;
        }
        case MONO_TYPE_I1:
            return StoreInt<int8_t>(out, v, type);
        case MONO_TYPE_U1:
            return StoreInt<uint8_t>(out, v, type);
        case MONO_TYPE_I2:
            return StoreInt<int16_t>(out, v, type);
        case MONO_TYPE_U2:
            return StoreInt<uint16_t>(out, v, type);
        case MONO_TYPE_I4:
            return StoreInt<int32_t>(out, v, type);
        case MONO_TYPE_U4:
            return StoreInt<uint32_t>(out, v, type);
        case MONO_TYPE_I8:
            return StoreInt<int64_t>(out, v, type);
        case MONO_TYPE_U8:
            return StoreInt<uint64_t>(out, v, type);
        case MONO_TYPE_R4: {
            if (!v.IsNumber()) Misfit("a non-number", type);
            float f = static_cast<float>(v.GetDouble());
            std::memcpy(out, &f, sizeof f);
            return;
        }
        case MONO_TYPE_R8: {
            if (!v.IsNumber()) Misfit("a non-number", type);
            double d = v.GetDouble();
            std::memcpy(out, &d, sizeof d);
            return;
        }
        case MONO_TYPE_VALUETYPE: {
            if (!v.IsObject()) Misfit("a non-object", type);
            MonoObject* boxed = ReadObject(table, klass, v, depth + 1);
            uint32_t align = 0;
            std::memcpy(out, mono_object_unbox(boxed),
                        static_cast<size_t>(mono_class_value_size(klass, &align)));
            return;
        }
        default: {
            if (mono_type_is_reference(type)) {
                MonoObject* value = v.IsNull() ? nullptr : ReadObject(table, klass, v, depth + 1);
                std::memcpy(out, &value, sizeof(MonoObject*));
                return;
            }
            Misfit("the value", type);
        }
    }
}

MonoObject* ReadObject(const Table& table, MonoClass* klass, const rapidjson::Value& v, int depth) {
    if (depth > kMaxDepth) throw TypeError("JsonMapper.ToObject: nesting deeper than 64");
    MonoDomain* domain = mono_domain_get();
    MonoType* type = mono_class_get_type(klass);
    // Null is a valid value for a reference type, even an abstract class or an interface. For a
    // value type it goes on and ends as a misfit at the IsObject check.
    if (v.IsNull() && !mono_class_is_valuetype(klass)) return nullptr;
    if (klass == mono_get_string_class()) {
        if (!v.IsString()) Misfit("a non-text", type);
        // The explicit length keeps an escaped NUL inside the text from cutting it short here.
        return reinterpret_cast<MonoObject*>(
            detail::NewString(std::string_view(v.GetString(), v.GetStringLength())));
    }
    if (klass == mono_get_object_class()) {
        // An untyped member: texts, booleans and numbers keep their JSON kind.
        if (v.IsString()) return ReadObject(table, mono_get_string_class(), v, depth);
        if (v.IsBool()) {
            MonoBoolean b = v.GetBool();
            return mono_value_box(domain, mono_get_boolean_class(), &b);
        }
        // The narrowest kind is tried first, because IsInt64 is true for small numbers as well. 5
        // becomes an Int32, 3000000000 an Int64, and 1.5 or an integer above the int64 maximum a
        // Double.
        if (v.IsInt()) {
            int32_t i = v.GetInt();
            return mono_value_box(domain, mono_get_int32_class(), &i);
        }
        if (v.IsInt64()) {
            int64_t i = v.GetInt64();
            return mono_value_box(domain, mono_get_int64_class(), &i);
        }
        if (v.IsNumber()) {
            double d = v.GetDouble();
            return mono_value_box(domain, mono_get_double_class(), &d);
        }
        Misfit("a JSON object or array", type);
    }
    if (mono_class_get_rank(klass) == 1) {
        if (!v.IsArray()) Misfit("a non-array", type);
        MonoClass* element = mono_class_get_element_class(klass);
        MonoType* et = mono_class_get_type(element);
        MonoArray* array = mono_array_new(domain, element, v.Size());
        const int size = mono_array_element_size(klass);
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
            if (mono_type_is_reference(et)) {
                MonoObject* item = v[i].IsNull() ? nullptr : ReadObject(table, element, v[i], depth + 1);
                // Stores through the runtime so that the garbage collector learns of the new
                // reference; elements of value types are read straight into their slot instead.
                mono_array_setref(array, i, item);
            } else {
                ReadRaw(table, et, v[i], mono_array_addr_with_size(array, size, i), depth + 1);
            }
        }
        return reinterpret_cast<MonoObject*>(array);
    }
    if (!v.IsObject()) Misfit("a non-object", type);
    // Such a type cannot be instantiated, and the JSON carries no hint of a concrete class to use
    // in its place.
    if (mono_class_get_flags(klass) & (MONO_TYPE_ATTR_INTERFACE | MONO_TYPE_ATTR_ABSTRACT))
        Misfit("an object", type);
    // Rooted before its constructor runs; afterwards the pointer on this frame keeps it.
    const ObjectRef rooted = detail::NewRooted(klass, table);
    MonoObject* object = rooted.Get();
    if (!mono_class_is_valuetype(klass)) {
        // A constructor that runs no code is skipped: invoking it would build a wrapper the runtime never
        // frees.
        MonoMethod* ctor = mono_class_get_method_from_name(klass, ".ctor", 0);
        if (ctor != nullptr && !ConstructorIsEmpty(ctor)) detail::InvokeManaged(ctor, object, nullptr, table);
    }
    // Members are applied after the constructor, so they override what it set, and fields the JSON
    // does not mention keep the constructor's values.
    const std::vector<MonoClassField*> fields = Fields(klass);
    // Members are applied in text order, so when a key occurs twice the later value stays.
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        const char* name = m->name.GetString();
        MonoClassField* field = nullptr;
        // The loop runs on after a match on purpose. Fields lists base classes first, so when a
        // derived class redeclares a name, its field is the one chosen.
        for (MonoClassField* f : fields)
            if (std::strcmp(mono_field_get_name(f), name) == 0) field = f;
        if (field == nullptr) continue;
        MonoType* ft = mono_field_get_type(field);
        if (mono_type_is_reference(ft)) {
            MonoObject* value = m->value.IsNull()
                                    ? nullptr
                                    : ReadObject(table, mono_class_from_mono_type(ft), m->value, depth + 1);
            // For a reference field Mono takes the object pointer itself, not its address;
            // mono_field_get_value in WriteObject does take the address.
            mono_field_set_value(object, field, value);
        } else {
            // The value is read into temporary storage and stored only once ReadRaw has returned,
            // so a misfit leaves this field as it was. A 4-byte int uses the buffer, a 300-byte
            // struct the vector.
            alignas(16) unsigned char buffer[256];
            uint32_t align = 0;
            MonoClass* fk = mono_class_from_mono_type(ft);
            const int32_t size = mono_class_is_valuetype(fk) ? mono_class_value_size(fk, &align) : 8;
            std::vector<unsigned char> big;
            unsigned char* storage = buffer;
            if (size > static_cast<int32_t>(sizeof buffer)) {
                big.resize(static_cast<size_t>(size));
                storage = big.data();
            }
            std::memset(storage, 0, static_cast<size_t>(size));
            ReadRaw(table, ft, m->value, storage, depth + 1);
            // For a value type Mono expects the address of the data and copies it into the field.
            mono_field_set_value(object, field, storage);
        }
    }
    // A bare pointer is returned. The callers store it in a field or slot, copy its data out, or
    // wrap it straight away.
    return object;
}

}  // namespace

// Opens no DomainScope, although writing a char allocates a string in the current domain, so the
// caller must have made the object's domain current. A null object gives the text "null". If
// WriteObject throws, the partly filled buffer is dropped with this frame.
std::string ObjectToJson(const ObjectRef& value) {
    rapidjson::StringBuffer out;
    Writer w(out);
    WriteObject(w, value.Get(), 0);
    return std::string(out.GetString(), out.GetSize());
}

ObjectRef ObjectFromJson(AppDomain& domain, std::string_view json, const ObjectRef& type) {
    // Has to be open before ReadObject runs, since that takes the domain for its arrays and boxes
    // from mono_domain_get().
    detail::DomainScope scope(domain.Raw());
    MonoType* t = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type.Get()));
    MonoClass* klass = mono_class_from_mono_type(t);
    rapidjson::Document doc;
    // The iterative parser keeps its state on the heap, so deeply nested text cannot exhaust the
    // native stack here. The depth limit applies afterwards, in ReadObject. The length is passed,
    // so json needs no terminator.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    // Empty text and extra content after the first value count as parse errors too.
    if (doc.HasParseError())
        throw std::invalid_argument("JsonMapper.ToObject: not JSON (error at offset " +
                                    std::to_string(doc.GetErrorOffset()) + ")");
    // A JSON null gives a null result for a class and a TypeError for a struct or an enum.
    MonoObject* result = ReadObject(domain.Handles(), klass, doc, 0);
    if (result != nullptr && mono_class_is_valuetype(klass) && mono_object_get_class(result) != klass)
        result = mono_value_box(domain.Raw(), klass, mono_object_unbox(result));
    return domain.Wrap(result);
}

}  // namespace hotfix
