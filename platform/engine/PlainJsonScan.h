// A fast reader of the plainest JSON texts, for the secret scan (Redact.cpp): it hands a rapidjson SAX
// handler the events rapidjson's reader would (Key, String, RawNumber as with kParseNumbersAsStringsFlag,
// Default for literals, Start/End of objects and arrays), decoding strings in place as the reader's in-situ
// parse does, or gives up. It gives up on anything outside its subset, which lies inside what rapidjson
// accepts: an object or array at the root, ASCII only, no \u escape, integers of at most 18 digits, at most
// 64 levels; and on any error. A caller then reads the text with rapidjson, so that the result is always
// rapidjson's.
#pragma once

#include <cstddef>
#include <cstring>

namespace eng::detail {

// text: text[0, size) in writable memory; handler: a rapidjson SAX handler. False: gave up (the handler may
// have had events, and the text may be partly decoded).
template <class Handler>
bool ScanPlainJson(char* text, size_t size, Handler& handler) {
    constexpr int kMaxDepth = 64;
    constexpr size_t kMaxDigits = 18;
    bool inObject[kMaxDepth];
    int depth = 0;
    bool keyNext = false;  // an object's member starts here
    char* p = text;
    char* const end = text + size;
    auto skipBlank = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    };
    // A string from its opening quote, decoded in place: its start and length, or nullptr.
    auto string = [&](size_t& length) -> char* {
        char* start = ++p;
        char* out = start;
        while (true) {
            if (p >= end) return nullptr;
            const char c = *p;
            if (c == '"') break;
            if (static_cast<unsigned char>(c) < 0x20) return nullptr;
            if (c == '\\') {
                if (p + 1 >= end) return nullptr;
                switch (p[1]) {
                    case '"':
                    case '\\':
                    case '/':
                        *out++ = p[1];
                        break;
                    case 'b':
                        *out++ = '\b';
                        break;
                    case 'f':
                        *out++ = '\f';
                        break;
                    case 'n':
                        *out++ = '\n';
                        break;
                    case 'r':
                        *out++ = '\r';
                        break;
                    case 't':
                        *out++ = '\t';
                        break;
                    default:
                        return nullptr;  // \u, or no escape at all
                }
                p += 2;
                continue;
            }
            *out++ = c;
            ++p;
        }
        ++p;
        length = static_cast<size_t>(out - start);
        return start;
    };
    auto literal = [&](const char* word, size_t n) {
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
        p += n;
        return handler.Default();
    };

    skipBlank();
    if (p >= end || (*p != '{' && *p != '[')) return false;
    while (true) {
        // A value.
        skipBlank();
        if (p >= end) return false;
        const char c = *p;
        if (c == '{' || c == '[') {
            if (depth == kMaxDepth) return false;
            const bool object = c == '{';
            inObject[depth++] = object;
            ++p;
            if (!(object ? handler.StartObject() : handler.StartArray())) return false;
            skipBlank();
            if (p < end && *p == (object ? '}' : ']')) {
                ++p;
                --depth;
                if (!(object ? handler.EndObject(0) : handler.EndArray(0))) return false;
            } else if (!object) {
                continue;
            } else {
                keyNext = true;  // read below, as the key after a comma is
            }
        } else if (c == '"') {
            size_t n = 0;
            char* value = string(n);
            if (!value || !handler.String(value, static_cast<unsigned>(n), false)) return false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char* start = p;
            if (*p == '-') ++p;
            char* digits = p;
            if (p < end && *p == '0')
                ++p;
            else
                while (p < end && *p >= '0' && *p <= '9') ++p;
            if (p == digits || static_cast<size_t>(p - digits) > kMaxDigits) return false;
            if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
            if (!handler.RawNumber(start, static_cast<unsigned>(p - start), false)) return false;
        } else if (c == 't') {
            if (!literal("true", 4)) return false;
        } else if (c == 'f') {
            if (!literal("false", 5)) return false;
        } else if (c == 'n') {
            if (!literal("null", 4)) return false;
        } else {
            return false;
        }
        // What follows a value (or an object's opening): the next member or element, or the ends of
        // containers.
        while (true) {
            skipBlank();
            if (keyNext) {
                keyNext = false;
                if (p >= end || *p != '"') return false;
                size_t n = 0;
                char* key = string(n);
                if (!key || !handler.Key(key, static_cast<unsigned>(n), false)) return false;
                skipBlank();
                if (p >= end || *p != ':') return false;
                ++p;
                break;
            }
            if (depth == 0) return p == end;
            if (p >= end) return false;
            const bool object = inObject[depth - 1];
            if (*p == ',') {
                ++p;
                if (!object) break;
                keyNext = true;
                continue;
            }
            if (*p != (object ? '}' : ']')) return false;
            ++p;
            --depth;
            if (!(object ? handler.EndObject(0) : handler.EndArray(0))) return false;
        }
    }
}

}  // namespace eng::detail
