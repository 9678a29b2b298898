#include "platform/engine/Redact.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace eng {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr std::array<std::string_view, 2> kSecretKeys = {"code", "token"};

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CharCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

bool AlreadyRedacted(std::string_view value) {
    return value.ends_with(kEllipsis) && CharCount(value) <= 5;
}

// Length of the run of backslashes that ends just before position end.
size_t BackslashesBefore(std::string_view text, size_t end) {
    size_t n = 0;
    while (n < end && text[end - 1 - n] == '\\') ++n;
    return n;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when text at pos holds `level` backslashes and then a quote.
bool QuoteAt(std::string_view text, size_t pos, size_t level) {
    if (pos + level >= text.size()) return false;
    for (size_t i = 0; i < level; ++i)
        if (text[pos + i] != '\\') return false;
    return text[pos + level] == '"';
}

struct Span {
    size_t begin = 0, end = 0;  // the value's characters, without its quotes
    bool quoted = true;         // false: a bare scalar (a number), which is turned into a quoted text
    size_t level = 0;           // backslashes before each quote at this nesting level
};

// Finds the value of a secret key whose name starts at keyPos; false when it is not a key there.
bool FindValue(std::string_view text, size_t keyPos, size_t keyLen, Span& out) {
    if (keyPos == 0 || text[keyPos - 1] != '"') return false;
    const size_t level = BackslashesBefore(text, keyPos - 1);
    size_t pos = keyPos + keyLen;
    if (!QuoteAt(text, pos, level)) return false;
    pos += level + 1;
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos >= text.size()) return false;
    out.level = level;
    if (QuoteAt(text, pos, level)) {
        out.quoted = true;
        out.begin = pos + level + 1;
        for (size_t j = out.begin; j < text.size(); ++j) {
            if (text[j] != '"') continue;
            size_t b = BackslashesBefore(text, j);
            // At the outer level a quote ends the text unless escaped (an odd run); inside an escaped string
            // the closing quote carries exactly `level` backslashes and a deeper quote more.
            bool closes = level == 0 ? b % 2 == 0 : b <= level;
            if (closes) {
                out.end = j - std::min(b, level);
                return true;
            }
        }
        out.end = text.size();  // unterminated: hide the rest
        return true;
    }
    char c = text[pos];
    if (c == '-' || (c >= '0' && c <= '9')) {
        out.quoted = false;
        out.begin = pos;
        size_t j = pos;
        while (j < text.size() && (text[j] == '-' || text[j] == '+' || text[j] == '.' || text[j] == 'e' ||
                                   text[j] == 'E' || (text[j] >= '0' && text[j] <= '9')))
            ++j;
        out.end = j;
        return true;
    }
    return false;  // null, a boolean, an object or an array: no scalar secret to hide
}

}  // namespace

std::string RedactValue(std::string_view secret) {
    if (secret.empty() || AlreadyRedacted(secret)) return std::string(secret);
    const size_t keep = std::min<size_t>(4, CharCount(secret) / 2);
    size_t bytes = 0, chars = 0;
    while (bytes < secret.size() && chars < keep) {
        if (secret[bytes] == '\\' || secret[bytes] == '"') break;  // never cut an escape sequence in two
        ++bytes;
        while (bytes < secret.size() && IsContinuation(secret[bytes])) ++bytes;
        ++chars;
    }
    std::string out(secret.substr(0, bytes));
    out.append(kEllipsis);
    return out;
}

bool RedactSecretsInPlace(std::string& text) {
    bool any = false;
    for (std::string_view key : kSecretKeys) {
        if (text.find(key) == std::string::npos) continue;
        std::string out;
        size_t copied = 0;
        size_t pos = 0;
        std::string_view view(text);
        while ((pos = view.find(key, pos)) != std::string_view::npos) {
            Span span;
            if (!FindValue(view, pos, key.size(), span)) {
                pos += key.size();
                continue;
            }
            std::string_view value = view.substr(span.begin, span.end - span.begin);
            if (!value.empty() && !AlreadyRedacted(value)) {
                if (out.empty()) out.reserve(text.size());
                out.append(view.substr(copied, span.begin - copied));
                std::string quote = std::string(span.level, '\\') + "\"";
                if (!span.quoted) out.append(quote);
                out.append(RedactValue(value));
                if (!span.quoted) out.append(quote);
                copied = span.end;
                any = true;
            }
            pos = std::max(span.end, pos + key.size());
        }
        if (copied > 0) {
            out.append(view.substr(copied));
            text = std::move(out);
        }
    }
    return any;
}

std::string RedactSecrets(std::string_view text) {
    std::string out(text);
    RedactSecretsInPlace(out);
    return out;
}

void RedactingSink::Write(LogSeverity severity, std::string_view message) {
    if (!inner_) return;
    if (message.find("code") == std::string_view::npos && message.find("token") == std::string_view::npos) {
        inner_->Write(severity, message);
        return;
    }
    inner_->Write(severity, RedactSecrets(message));
}

}  // namespace eng
