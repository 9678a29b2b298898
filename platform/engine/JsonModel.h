// JSON models: a plain class declares its fields once, in order, and gets compact writing and reading.
//
//   class LoadGameModel {
//   public:
//       static constexpr auto JsonFields() {
//           return std::make_tuple(eng::JsonField("mgId", &LoadGameModel::mgId), ...);
//       }
//       ...
//   };
//   std::string text = eng::ToJson(model);
//   std::optional<LoadGameModel> m = eng::FromJson<LoadGameModel>(text);
//
// Writing gives one compact object with exactly the declared keys in declaration order: integers unquoted,
// booleans true/false, texts as escaped JSON strings (an absent OptString as null), nested models as objects,
// vectors as arrays. Writing never fails.
//
// Reading: an empty or absent text gives no model. Text that is not JSON (invalid UTF-8 included, and a raw
// NUL byte anywhere, which is trailing content when it follows the document) throws JsonParseError naming the
// byte offset; a declared key whose value has the wrong type throws JsonTypeError naming the key. Keys not
// declared are ignored, declared keys that are missing keep their initial values, and null leaves a text
// empty (an OptString absent). A model with a member OnJsonRead() has it called once its fields are read
// (nested models too). Parsing is iterative, and the document lives in a memory pool that is released without
// walking it, so untrusted nesting of any depth cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "platform/engine/OptString.h"

namespace eng {

class JsonParseError : public std::runtime_error {
  public:
    JsonParseError(size_t offset, const std::string& what) : std::runtime_error(what), offset_(offset) {}
    size_t offset() const { return offset_; }

  private:
    size_t offset_;
};

class JsonTypeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

template <class Model, class T>
struct JsonFieldDef {
    std::string_view key;
    T Model::*member;
};

template <class Model, class T>
constexpr JsonFieldDef<Model, T> JsonField(std::string_view key, T Model::*member) {
    return {key, member};
}

namespace json_detail {

using Value = rapidjson::Value;

// The compact writer: appends to one string. Keys are the models' own names and are written as they stand.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}
    void StartObject() {
        Separate();
        out_.push_back('{');
        first_ = true;
    }
    void EndObject() {
        out_.push_back('}');
        first_ = false;
    }
    void StartArray() {
        Separate();
        out_.push_back('[');
        first_ = true;
    }
    void EndArray() {
        out_.push_back(']');
        first_ = false;
    }
    void Key(std::string_view key) {
        Separate();
        out_.push_back('"');
        out_.append(key);
        out_.append("\":");
        first_ = true;  // the value follows without a separator
    }
    void Null() {
        Separate();
        out_.append("null");
    }
    void Bool(bool v) {
        Separate();
        out_.append(v ? "true" : "false");
    }
    void Int64(int64_t v);
    void Uint64(uint64_t v);
    void Double(double v);
    void String(std::string_view text);

  private:
    void Separate() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

template <class T>
concept Model = requires {
    T::JsonFields();
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
void WriteValue(Writer& w, const T& v);

template <Model M>
void WriteModel(Writer& w, const M& m) {
    w.StartObject();
    std::apply([&](const auto&... field) { ((w.Key(field.key), WriteValue(w, m.*(field.member))), ...); },
               M::JsonFields());
    w.EndObject();
}

template <class T>
void WriteValue(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.Bool(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        w.Int64(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.Uint64(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.Double(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.String(v);
    } else if constexpr (std::is_same_v<T, OptString>) {
        if (v)
            w.String(*v);
        else
            w.Null();
    } else if constexpr (IsVector<T>::value) {
        w.StartArray();
        for (const auto& item : v) WriteValue(w, item);
        w.EndArray();
    } else {
        static_assert(Model<T>, "unsupported JSON field type");
        WriteModel(w, v);
    }
}

[[noreturn]] void ThrowType(std::string_view key, const char* expected, const Value& got);

template <class T>
void ReadValue(const Value& v, std::string_view key, T& out);

template <Model M>
void ReadModel(const Value& obj, std::string_view key, M& m) {
    if (!obj.IsObject()) ThrowType(key, "an object", obj);
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it) {
        std::string_view name(it->name.GetString(), it->name.GetStringLength());
        std::apply(
            [&](const auto&... field) {
                // First declared key of that name wins; later duplicates in the list are ignored.
                (void)((field.key == name ? (ReadValue(it->value, field.key, m.*(field.member)), true)
                                          : false) ||
                       ...);
            },
            M::JsonFields());
    }
    // A model may act on what it read (models of host texts register the secrets they carry).
    if constexpr (requires { m.OnJsonRead(); }) m.OnJsonRead();
}

template <class T>
void ReadValue(const Value& v, std::string_view key, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.IsBool()) ThrowType(key, "a boolean", v);
        out = v.GetBool();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        if (!v.IsInt64()) ThrowType(key, "a 64-bit integer", v);
        int64_t n = v.GetInt64();
        if constexpr (sizeof(T) < sizeof(int64_t)) {
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
                ThrowType(key, sizeof(T) == 4 ? "a 32-bit integer" : "a small integer", v);
        }
        out = static_cast<T>(n);
    } else if constexpr (std::is_integral_v<T>) {
        if (!v.IsUint64()) ThrowType(key, "an unsigned integer", v);
        uint64_t n = v.GetUint64();
        if (n > std::numeric_limits<T>::max()) ThrowType(key, "a smaller unsigned integer", v);
        out = static_cast<T>(n);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.IsNumber()) ThrowType(key, "a number", v);
        out = static_cast<T>(v.GetDouble());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.IsNull()) {
            out.clear();
            return;
        }
        if (!v.IsString()) ThrowType(key, "a string", v);
        out.assign(v.GetString(), v.GetStringLength());
    } else if constexpr (std::is_same_v<T, OptString>) {
        if (v.IsNull()) {
            out.reset();
            return;
        }
        if (!v.IsString()) ThrowType(key, "a string", v);
        out.emplace(v.GetString(), v.GetStringLength());
    } else if constexpr (IsVector<T>::value) {
        if (!v.IsArray()) ThrowType(key, "an array", v);
        out.clear();
        out.reserve(v.Size());
        for (const auto& item : v.GetArray()) ReadValue(item, key, out.emplace_back());
    } else {
        ReadModel(v, key, out);
    }
}

// A document whose values and parse stack start in buffers on the caller's stack: a small message costs no
// heap allocation. The value pool never frees element by element, so dropping a document walks nothing.
class Document {
  public:
    Document()
        : values_(valueBuffer_, sizeof valueBuffer_),
          stack_(stackBuffer_, sizeof stackBuffer_),
          doc_(&values_, kStackCapacity, &stack_) {}
    // Parses text; throws JsonParseError.
    void Parse(std::string_view text);
    const Value& root() const { return doc_; }

  private:
    using Pool = rapidjson::MemoryPoolAllocator<>;
    // The parse stack's first reservation must fit the buffer with the pool's own header beside it.
    static constexpr size_t kStackCapacity = 768;
    alignas(8) char valueBuffer_[2048];
    alignas(8) char stackBuffer_[1024];
    Pool values_;
    Pool stack_;
    rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool> doc_;
};

}  // namespace json_detail

namespace json_detail {

// Room the writer asks for while it writes a value: a text takes twice its length (Writer::String), a number
// its longest spelling. Reserved at once, the text is written without growing.
template <class T>
size_t WriteRoom(const T& v);

template <Model M>
size_t ModelRoom(const M& m) {
    return std::apply(
        [&](const auto&... field) {
            return (size_t{2} + ... + (field.key.size() + 4 + WriteRoom(m.*(field.member))));
        },
        M::JsonFields());
}

template <class T>
size_t WriteRoom(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return 2 * v.size() + 2;
    } else if constexpr (std::is_same_v<T, OptString>) {
        return v ? 2 * v->size() + 2 : 4;
    } else if constexpr (IsVector<T>::value) {
        size_t room = 2;
        for (const auto& item : v) room += WriteRoom(item) + 1;
        return room;
    } else if constexpr (Model<T>) {
        return ModelRoom(v);
    } else {
        return 32;  // numbers and booleans
    }
}

}  // namespace json_detail

template <json_detail::Model M>
std::string ToJson(const M& model) {
    std::string out;
    out.reserve(json_detail::ModelRoom(model));
    json_detail::Writer writer(out);
    json_detail::WriteModel(writer, model);
    return out;
}

namespace json_detail {

template <Model M>
std::optional<M> Read(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Document doc;
    doc.Parse(text);
    M model{};
    ReadModel(doc.root(), "(root)", model);
    return model;
}

}  // namespace json_detail

template <json_detail::Model M>
std::optional<M> FromJson(std::string_view text) {
    return json_detail::Read<M>(text);
}

template <json_detail::Model M>
std::optional<M> FromJson(const std::string& text) {
    return json_detail::Read<M>(text);
}

template <json_detail::Model M>
std::optional<M> FromJson(const char* text) {
    return json_detail::Read<M>(text ? text : "");
}

template <json_detail::Model M>
std::optional<M> FromJson(const OptString& text) {
    if (!text) return std::nullopt;
    return json_detail::Read<M>(*text);
}

}  // namespace eng
