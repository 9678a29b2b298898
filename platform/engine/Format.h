// Formatting with numbered placeholders: "{0}", "{1}", ... are replaced by the text form of the argument at
// that zero-based position. Integers are written in decimal, booleans as "True"/"False", doubles in their
// shortest round-trip form, texts unchanged, an absent text as nothing.
//
// Anything else between braces (an index beyond the arguments, a non-number, a lone brace) is copied as it
// stands: a format text with a stray brace never fails. Argument texts are inserted once and never re-read as
// format text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/engine/OptString.h"

namespace eng {

// One argument of a format call. It only refers to the caller's text: use it within the call.
class FormatArg {
  public:
    enum class Kind { Absent, Bool, Int, Double, Text };

    FormatArg(bool value) : kind_(Kind::Bool), int_(value ? 1 : 0) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) FormatArg(T value)
        : kind_(Kind::Int), int_(static_cast<int64_t>(value)) {}
    FormatArg(double value) : kind_(Kind::Double), double_(value) {}
    FormatArg(float value) : kind_(Kind::Double), double_(value) {}
    FormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
    FormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
    FormatArg(const char* value) : kind_(value ? Kind::Text : Kind::Absent), text_(value ? value : "") {}
    FormatArg(const OptString& value)
        : kind_(value ? Kind::Text : Kind::Absent),
          text_(value ? std::string_view(*value) : std::string_view()) {}
    FormatArg(std::nullopt_t) : kind_(Kind::Absent) {}

    Kind kind() const { return kind_; }
    // Appends the text form of the argument.
    void AppendTo(std::string& out) const;

  private:
    Kind kind_;
    int64_t int_ = 0;
    double double_ = 0;
    std::string_view text_;
};

// Appends the formatted text to out.
void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args);

inline std::string Format(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    FormatTo(out, format, args);
    return out;
}

inline std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

template <class... Args>
std::string FormatArgs(std::string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(std::nullopt)};
    return Format(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace eng
