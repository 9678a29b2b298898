/*
 * Reads a Value's variant as a requested case, with conversion between the two numeric cases, and
 * formats it for logs. AsBool(), AsInt() and AsDouble() build on the matching Try form and throw
 * through Mismatch() when it comes back empty, while AsText() and AsObject() test the variant
 * directly. A wrong case therefore never yields a default value.
 */
#include "platform/engine/Value.h"

#include <cmath>
#include <stdexcept>

namespace eng {

namespace {
// Being [[noreturn]], it lets the As accessors end without a return statement. Reading a text as
// an integer throws "value is text, not int".
[[noreturn]] void Mismatch(Value::Type want, Value::Type have) {
    throw std::runtime_error("value is " + std::string(Value::TypeName(have)) + ", not " +
                             std::string(Value::TypeName(want)));
}
}  // namespace

std::string_view Value::TypeName(Type type) {
    switch (type) {
        case Type::Nil:
            return "nil";
        case Type::Bool:
            return "bool";
        case Type::Int:
            return "int";
        case Type::Double:
            return "double";
        case Type::Text:
            return "text";
        case Type::Object:
            return "object";
    }
    return "?";
}

std::optional<bool> Value::TryBool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

// A double 3.0 reads as 3, while 2.5, NaN and the infinities give nullopt. The range test comes
// before the cast because casting an out-of-range double is undefined behaviour.
std::optional<int64_t> Value::TryInt() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    if (auto* d = std::get_if<double>(&v_)) {
        // Exactly representable integers only; 2^63 itself is out of range.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 &&
            *d < 9223372036854775808.0)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> Value::TryDouble() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> Value::TryText() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return std::nullopt;
}

bool Value::AsBool() const {
    if (auto b = TryBool()) return *b;
    Mismatch(Type::Bool, type());
}

int64_t Value::AsInt() const {
    if (auto i = TryInt()) return *i;
    Mismatch(Type::Int, type());
}

double Value::AsDouble() const {
    if (auto d = TryDouble()) return *d;
    Mismatch(Type::Double, type());
}

// Returns a reference into the variant, valid only until this Value is assigned or destroyed;
// TryText() copies instead.
const std::string& Value::AsText() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    Mismatch(Type::Text, type());
}

Handle<Object> Value::AsObject() const {
    if (auto* h = std::get_if<Handle<Object>>(&v_)) return *h;
    Mismatch(Type::Object, type());
}

std::string Value::ToString() const {
    switch (type()) {
        case Type::Nil:
            return "nil";
        case Type::Bool:
            return std::get<bool>(v_) ? "true" : "false";
        case Type::Int:
            return std::to_string(std::get<int64_t>(v_));
        case Type::Double: {
            char buf[32];
            // Seventeen significant digits let any finite double be read back exactly, at the
            // price of 0.1 showing as 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
            return buf;
        }
        case Type::Text:
            return std::get<std::string>(v_);
        case Type::Object: {
            Object* o = std::get<Handle<Object>>(v_).Get();
            return o ? "<" + o->name() + "#" + std::to_string(o->GetInstanceID()) + ">" : "<destroyed>";
        }
    }
    return "?";
}

}  // namespace eng
