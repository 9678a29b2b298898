// eng::Value: one value that crosses runtimes (native code, Lua, managed code).
//
// Cases: nil, bool, 64-bit integer, double, text (UTF-8 std::string) and a weak handle to an engine object.
// Accessors of a wrong case throw std::runtime_error naming both cases; the Try forms return std::nullopt.
// Numbers convert between the two numeric cases where no information is lost (an integral double reads as an
// integer), since Lua and managed code disagree on which one they pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/engine/Handle.h"

namespace eng {

class Value {
  public:
    enum class Type { Nil, Bool, Int, Double, Text, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I i) : v_(static_cast<int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Handle<Object> h) : v_(std::move(h)) {}
    Value(Object* o) : v_(Handle<Object>(o)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool IsNil() const { return type() == Type::Nil; }
    bool IsBool() const { return type() == Type::Bool; }
    bool IsInt() const { return type() == Type::Int; }
    bool IsDouble() const { return type() == Type::Double; }
    bool IsNumber() const { return IsInt() || IsDouble(); }
    bool IsText() const { return type() == Type::Text; }
    bool IsObject() const { return type() == Type::Object; }

    bool AsBool() const;
    int64_t AsInt() const;    // Int, or a Double with an integral value in range
    double AsDouble() const;  // Int or Double
    const std::string& AsText() const;
    Handle<Object> AsObject() const;
    // The object as a T, or nullptr when the value holds no live T.
    template <class T>
    T* AsObjectOf() const {
        return IsObject() ? dynamic_cast<T*>(std::get<Handle<Object>>(v_).Get()) : nullptr;
    }

    std::optional<bool> TryBool() const;
    std::optional<int64_t> TryInt() const;
    std::optional<double> TryDouble() const;
    std::optional<std::string> TryText() const;

    // Readable form for logs: nil, true, 42, 1.5, the text itself, <object name#id> or <destroyed>.
    std::string ToString() const;
    static std::string_view TypeName(Type type);

    // Same case and same value; object values are equal when they name the same object.
    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Handle<Object>> v_;
};

}  // namespace eng
