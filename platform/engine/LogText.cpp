/*
 * Turns a message of arbitrary bytes into text that stays on one line, and separately repairs
 * invalid UTF-8 in place. Both paths rest on Utf8SequenceLength, whose 0 means that no well-formed
 * sequence starts at that byte. The escaping path copies harmless stretches as whole runs and
 * breaks a run only where an escape has to be written.
 */
#include "platform/engine/LogText.h"

#include <algorithm>
#include <cstdint>

#include "platform/engine/Hex.h"

namespace eng {

namespace {

void AppendByteEscape(std::string& out, unsigned char c) {
    out.append("\\x");
    out.push_back(HexDigit(c >> 4));
    out.push_back(HexDigit(c));
}

void AppendCodePointEscape(std::string& out, uint32_t cp) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HexDigit(cp >> shift));
}

// True for the bytes that need a look: controls but the tab, DEL, and everything beyond ASCII.
bool NeedsCare(unsigned char c) {
    return (c < 0x20 && c != '\t') || c >= 0x7F;
}

// Expects len to be the 2, 3 or 4 that Utf8SequenceLength returned for i and checks nothing
// itself. E2 80 A8 gives 0x02, then 0x80, then 0x2028.
uint32_t Decode(std::string_view s, size_t i, size_t len) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view s, size_t i) {
    // A position past the end reads as -1, which fails the range checks, so a sequence cut off by
    // the end yields 0.
    auto at = [&](size_t k) -> int { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1; };
    auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
    int c = at(0);
    if (c < 0) return 0;
    if (c < 0x80) return 1;
    if (in(c, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte carries the narrower limits: after E0 a value below A0 would be
        // overlong, after ED one above 9F a surrogate.
        int lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        int lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void AppendLogLineText(std::string& out, std::string_view message, size_t maxBytes) {
    std::string_view body = message;
    const bool cut = message.size() > maxBytes;
    if (cut) {
        size_t end = maxBytes;
        // Steps back over continuation bytes so that no character is split. With maxBytes 4 and
        // "abc€" (6 bytes), byte 4 is a continuation and byte 3 a lead, so "abc" is kept.
        for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80; ++k)
            --end;
        body = message.substr(0, end);
    }
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < body.size();) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        if (!NeedsCare(c)) {
            ++i;
            continue;
        }
        size_t len = c < 0x80 ? 1 : Utf8SequenceLength(body, i);
        if (len > 1) {
            uint32_t cp = Decode(body, i, len);
            if (!(cp >= 0x80 && cp <= 0x9F) && cp != 0x2028 && cp != 0x2029) {
                i += len;
                continue;
            }
            out.append(body.substr(run, i - run));
            AppendCodePointEscape(out, cp);
        } else {
            out.append(body.substr(run, i - run));
            if (c == '\n')
                out.append("\\n");
            else if (c == '\r')
                out.append("\\r");
            else
                AppendByteEscape(out, c);  // controls, DEL, and bytes that are not UTF-8
            // For an invalid byte len is 0 here; consuming one byte keeps the loop moving.
            len = 1;
        }
        i += len;
        run = i;
    }
    out.append(body.substr(run));
    if (cut) out.append("\xE2\x80\xA6 (").append(std::to_string(message.size())).append(" bytes)");
}

std::string LogLineText(std::string_view message, size_t maxBytes) {
    std::string out;
    out.reserve(std::min(message.size(), maxBytes) + 16);
    AppendLogLineText(out, message, maxBytes);
    return out;
}

bool ReplaceInvalidUtf8(std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t len = Utf8SequenceLength(text, i);
        if (len == 0) break;
        i += len;
    }
    // Valid text leaves here without being copied.
    if (i == text.size()) return false;
    std::string out(text, 0, i);
    out.reserve(text.size() + 16);
    while (i < text.size()) {
        size_t len = Utf8SequenceLength(text, i);
        if (len == 0) {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so E2 82 followed by "z" becomes two U+FFFD and "z".
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    text = std::move(out);
    return true;
}

}  // namespace eng
