/*
 * Re-encodes text between UTF-8 and modified UTF-8 one character at a time. Towards the JVM,
 * NextUtf8 validates and decodes a code point, and ToModifiedUtf8 writes it back, splitting a code
 * point from 0x10000 up into two surrogate halves. On the way back, FromModifiedUtf8 reads UTF-16
 * units and joins a high half with the low half directly after it. Malformed input turns into a
 * replacement character instead of an error, and each decoding step consumes at least one byte, so
 * the loops end.
 */
#include "platform/host/jni/ModifiedUtf8.h"

#include <cstdint>

namespace host::jni {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Takes surrogate halves as well as ordinary characters, because modified UTF-8 stores a half in
// this form: 0xD83D becomes ED A0 BD.
void AppendThreeByte(std::string& out, char32_t unit) {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// Does not check cp: the callers replace surrogates before they get here, otherwise the output
// would not be valid UTF-8.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        AppendThreeByte(out, cp);
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 character at text[i]; on an ill-formed start consumes the maximal
// ill-formed subsequence and yields U+FFFD.
char32_t NextUtf8(std::string_view text, size_t& i) {
    // i must be below text.size(), since the first byte is read without a check.
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = at(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++i;  // a continuation byte without a lead, C0, C1, F5..FF
        return kReplacement;
    }
    // Bytes are checked before they are added to cp. For E2 82 41 the loop accepts 82 and stops at
    // 41, so the result is one U+FFFD and then the letter A.
    size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        if (k >= text.size()) {
            i = k;
            return kReplacement;
        }
        unsigned char b = at(k);
        bool ok = n == 1 ? (b >= lo && b <= hi) : IsContinuation(b);
        if (!ok) {
            i = k;  // the offending byte starts the next character
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = k;
    return cp;
}

}  // namespace

bool IsSameInModifiedUtf8(std::string_view utf8) {
    for (char c : utf8)
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string ToModifiedUtf8(std::string_view utf8) {
    std::string out;
    // A starting guess, not a bound: a zero byte doubles, and a four-byte character grows to six.
    out.reserve(utf8.size() + utf8.size() / 4);
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = NextUtf8(utf8, i);
        if (cp == 0) {
            out.push_back(static_cast<char>(0xC0));
            out.push_back(static_cast<char>(0x80));
        } else if (cp < 0x10000) {
            AppendUtf8(out, cp);
        } else {
            // U+1F600 gives v = 0xF600, whose upper ten bits 0x3D make D83D and whose lower ten
            // bits 0x200 make DE00; the bytes are ED A0 BD ED B8 80.
            char32_t v = cp - 0x10000;
            AppendThreeByte(out, 0xD800 + (v >> 10));
            AppendThreeByte(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string FromModifiedUtf8(std::string_view modified) {
    // Decodes the one-, two- and three-byte forms to UTF-16 units, then pairs the surrogates.
    const auto unitAt = [&](size_t& i) -> char32_t {
        const auto at = [&](size_t k) { return static_cast<unsigned char>(modified[k]); };
        unsigned char b0 = at(i);
        if (b0 < 0x80) {
            ++i;
            return b0;
        }
        // The length test comes first so that at(i + 1) is not read past the end. C0 80 passes
        // here and gives unit 0, the encoded zero character.
        if ((b0 & 0xE0) == 0xC0 && i + 1 < modified.size() && IsContinuation(at(i + 1))) {
            char32_t u = ((b0 & 0x1F) << 6) | (at(i + 1) & 0x3F);
            i += 2;
            return u;
        }
        if ((b0 & 0xF0) == 0xE0 && i + 2 < modified.size() && IsContinuation(at(i + 1)) &&
            IsContinuation(at(i + 2))) {
            char32_t u = ((b0 & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
            i += 3;
            return u;
        }
        ++i;
        return kReplacement;
    };
    std::string out;
    out.reserve(modified.size());
    size_t i = 0;
    while (i < modified.size()) {
        char32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Looks ahead on a copy of i. When the next unit is no low half, i stays put and that
            // unit is decoded again by the next round, so a lone D83D followed by A gives U+FFFD
            // and A.
            size_t j = i;
            if (j < modified.size()) {
                char32_t low = unitAt(j);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Reverses the split: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i = j;
                    continue;
                }
            }
            AppendUtf8(out, kReplacement);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace host::jni
