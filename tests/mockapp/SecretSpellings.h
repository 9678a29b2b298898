// Generated spellings of texts that carry a login code, and a check that finds a code in a text however it
// is escaped. Shared by the in-process property test and the process-level test of the mock host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace secret_spellings {

// Appends c as it stands in a JSON string.
inline void AppendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
    }
}

// s as a JSON string literal, quotes included.
inline std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) AppendEscaped(out, c);
    return out + "\"";
}

inline void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One level of JSON string escapes decoded wherever they stand in the text; anything else is kept.
inline std::string Unescape(std::string_view s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            size_t next = s.find('\\', i + 1);
            if (next == std::string_view::npos) next = s.size();
            out.append(s.substr(i, next - i));
            i = next - 1;
            continue;
        }
        char e = s[i + 1];
        const char* simple = nullptr;
        switch (e) {
            case '"':
                simple = "\"";
                break;
            case '\\':
                simple = "\\";
                break;
            case '/':
                simple = "/";
                break;
            case 'n':
                simple = "\n";
                break;
            case 'r':
                simple = "\r";
                break;
            case 't':
                simple = "\t";
                break;
            case 'b':
                simple = "\b";
                break;
            case 'f':
                simple = "\f";
                break;
            default:
                break;
        }
        if (simple) {
            out += simple;
            ++i;
            continue;
        }
        if (e == 'u') {
            int v = 0;
            bool ok = i + 6 <= s.size();
            for (size_t k = 2; ok && k < 6; ++k) {
                int h = hex(s[i + k]);
                if (h < 0) ok = false;
                v = v * 16 + h;
            }
            if (ok) {
                AppendUtf8(out, static_cast<uint32_t>(v));
                i += 5;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The text and what up to `levels` rounds of unescaping make of it (fewer when a round changes nothing).
inline std::vector<std::string> UnescapedLevels(std::string_view text, int levels = 6) {
    std::vector<std::string> out{std::string(text)};
    for (int level = 0; level < levels && out.back().find('\\') != std::string::npos; ++level) {
        std::string next = Unescape(out.back());
        if (next == out.back()) break;
        out.push_back(std::move(next));
    }
    return out;
}

// Whether the code stands in the text as it is or after some rounds of unescaping.
inline bool HoldsCode(const std::vector<std::string>& levels, std::string_view code) {
    for (const std::string& t : levels)
        if (t.find(code) != std::string::npos) return true;
    return false;
}
inline bool HoldsCode(std::string_view text, std::string_view code) {
    return HoldsCode(UnescapedLevels(text), code);
}

struct Spelling {
    std::string text;
    std::string code;          // the code it carries
    std::string shape;         // what kind of text it is, for failure messages
    bool answersCode = false;  // a login-code answer that reads as one, with the code
};

class Generator {
  public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // A fresh code: mostly 32 lower-case hex digits, like the embedded service's; sometimes other letters.
    std::string NewCode() {
        static constexpr char kHex[] = "0123456789abcdef";
        static constexpr char kAlnum[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
        const bool hexOnly = Pick(4) != 0;
        const int length = hexOnly ? 32 : 12 + Pick(30);
        std::string code;
        for (int i = 0; i < length; ++i) code += hexOnly ? kHex[Pick(16)] : kAlnum[Pick(64)];
        return code;
    }

    std::string NewNumericCode() {
        std::string code(1, static_cast<char>('1' + Pick(9)));
        for (int i = 0; i < 15; ++i) code += static_cast<char>('0' + Pick(10));
        return code;
    }

    // JSON whitespace: nothing, or a few of blank, tab, line feed, carriage return.
    std::string Space() {
        static constexpr char kSpace[] = " \t\n\r";
        std::string w;
        for (int n = Pick(3); n > 0; --n) w += kSpace[Pick(4)];
        return w;
    }

    // A JSON string literal of s, some characters written as \u escapes (upper or lower case digits).
    std::string Literal(std::string_view s) {
        const int mode = Pick(3);  // 0 as it stands, 1 some escaped, 2 all escaped
        if (mode == 0) return Quote(s);
        std::string out = "\"";
        for (char c : s) {
            if (mode == 2 || Pick(3) == 0) {
                char buf[8];
                std::snprintf(buf, sizeof buf, Pick(2) ? "\\u%04x" : "\\u%04X",
                              static_cast<unsigned char>(c));
                out += buf;
            } else {
                AppendEscaped(out, static_cast<unsigned char>(c));
            }
        }
        return out + "\"";
    }

    // {"code":<code>} with whitespace anywhere and other members around it.
    std::string CodeObject(const std::string& code, bool numeric = false) {
        std::string value = numeric ? code : Literal(code);
        std::string member = Literal("code") + Space() + ":" + Space() + value;
        std::string other = Quote("ret_msg") + Space() + ":" + Space() + Quote("success");
        std::string body =
            Pick(2) ? member + Space() + "," + Space() + other : other + "," + Space() + member;
        return "{" + Space() + body + Space() + "}";
    }

    // json as a JSON string literal, depth times over.
    static std::string Embed(std::string json, int depth) {
        for (int i = 0; i < depth; ++i) json = Quote(json);
        return json;
    }

    // A login-code answer in one of many shapes, some of them no answer at all.
    Spelling Answer(const std::string& code) {
        const int depth = Pick(5);  // 0 to 4
        auto wrap = [&](const std::string& data) {
            return "{" + Space() + Quote("ret_code") + Space() + ":" + Space() + "0" + Space() + "," +
                   Space() + Literal("data") + Space() + ":" + Space() + data + Space() + "}";
        };
        switch (Pick(8)) {
            case 0:
            case 1:
                return {wrap(CodeObject(code)), code, "answer", true};
            case 2:
                return {"[" + Space() + wrap(CodeObject(code)) + Space() + "]", code, "array of answers",
                        false};
            case 3:
                return {wrap(Embed(CodeObject(code), depth == 0 ? 1 : depth)), code,
                        "code in an embedded text", false};
            case 4:
                return {wrap("{" + Quote("data_json") + ":" + Embed(CodeObject(code), depth) + "}"), code,
                        "code in a data_json of depth " + std::to_string(depth), false};
            case 5: {
                std::string numeric = NewNumericCode();
                return {wrap(CodeObject(numeric, true)), numeric, "numeric code", false};
            }
            default: {
                std::string answer = wrap(CodeObject(code));
                switch (Pick(5)) {
                    case 0:
                        return {"code=" + code, code, "form body", false};
                    case 1:
                        return {"<html><body>" + code + "</body></html>", code, "html body", false};
                    case 2:
                        return {answer.substr(0, answer.size() - 1), code, "truncated answer", false};
                    case 3:
                        return {answer + std::string("\0{\"ctx_id\":99}", 14), code, "answer, NUL, more",
                                false};
                    default:
                        return {answer + " trailing", code, "answer and trailing text", false};
                }
            }
        }
    }

    // The data of a host text that carries the code (an update-code event, a login answer).
    std::string HostData(const std::string& code) {
        const int depth = Pick(5);
        switch (Pick(3)) {
            case 0:
                return CodeObject(code);
            case 1:
                return "{" + Quote("ret_code") + ":0," + Literal("code") + Space() + ":" + Space() +
                       Literal(code) + "," + Quote("inner") + ":" + Embed(CodeObject(code), depth) + "}";
            default:
                return "[" + Space() + CodeObject(code) + "]";
        }
    }

    std::mt19937& rng() { return rng_; }

  private:
    std::mt19937 rng_;
};

}  // namespace secret_spellings
