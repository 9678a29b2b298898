/*
 * Expands numbered placeholders by copying the literal text up to each opening brace, then
 * appending either the argument or the brace itself. Output is appended in one pass, so inserted
 * text is not scanned again.
 */
#include "platform/engine/Format.h"

#include <charconv>

namespace eng {

void FormatArg::AppendTo(std::string& out) const {
    // Large enough for the longest int64 (20 characters) and shortest-form double (24), so the
    // conversions' error codes need no check.
    char buf[32];
    switch (kind_) {
        case Kind::Absent:
            return;
        case Kind::Bool:
            out.append(int_ ? "True" : "False");
            return;
        case Kind::Int: {
            auto res = std::to_chars(buf, buf + sizeof buf, int_);
            out.append(buf, res.ptr);
            return;
        }
        case Kind::Double: {
            auto res = std::to_chars(buf, buf + sizeof buf, double_);
            out.append(buf, res.ptr);
            return;
        }
        case Kind::Text:
            out.append(text_);
            return;
    }
}

void FormatTo(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    out.reserve(out.size() + format.size() + 16 * args.size());
    size_t i = 0;
    while (i < format.size()) {
        size_t open = format.find('{', i);
        if (open == std::string_view::npos) {
            out.append(format.substr(i));
            return;
        }
        out.append(format.substr(i, open - i));
        size_t close = format.find('}', open + 1);
        size_t index = 0;
        // At most nine digits pass, so index stays below 1,000,000,000 and cannot overflow.
        bool isPlaceholder = close != std::string_view::npos && close > open + 1 && close - open <= 10;
        if (isPlaceholder) {
            for (size_t k = open + 1; k < close; ++k) {
                char c = format[k];
                if (c < '0' || c > '9') {
                    isPlaceholder = false;
                    break;
                }
                index = index * 10 + static_cast<size_t>(c - '0');
            }
        }
        if (isPlaceholder && index < args.size()) {
            args[index].AppendTo(out);
            i = close + 1;
        } else {
            // Only the brace is consumed, so a placeholder right behind it still works: "{{0}"
            // with the argument 7 gives "{7".
            out.push_back('{');
            i = open + 1;
        }
    }
}

}  // namespace eng
