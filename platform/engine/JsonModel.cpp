#include "platform/engine/JsonModel.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/engine/OutsideJson.h"

namespace eng::json_detail {

namespace {

const char* TypeName(const Value& v) {
    if (v.IsNull()) return "null";
    if (v.IsBool()) return "a boolean";
    if (v.IsString()) return "a string";
    if (v.IsObject()) return "an object";
    if (v.IsArray()) return "an array";
    if (v.IsInt64() || v.IsUint64()) return "an integer";
    if (v.IsDouble()) return "a number that is not a 64-bit integer";
    return "a value";
}

}  // namespace

void Writer::Int64(int64_t v) {
    Separate();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::Uint64(uint64_t v) {
    Separate();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::Double(double v) {
    Separate();
    if (!std::isfinite(v)) {  // JSON has no infinities or NaN
        out_.append("null");
        return;
    }
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out_.append(buf, end);
    if (std::string_view(buf, static_cast<size_t>(end - buf)).find_first_of(".eE") == std::string_view::npos)
        out_.append(".0");
}

namespace {

// Bytes each character takes once escaped: 1, 2 (\n, \", ...) or 6 (\u00XX).
constexpr std::array<uint8_t, 256> kEscapedSize = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 ? 6 : 1;
    for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) t[c] = 2;
    return t;
}();

char ShortEscape(unsigned char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return static_cast<char>(c);  // '"' and '\\' stand for themselves
    }
}

}  // namespace

void Writer::String(std::string_view text) {
    Separate();
    // Room for every character escaped in two bytes (\" \\ \n ...), which is what texts hold; a \u00XX escape
    // (a control character) makes more room when it needs it. Growing by six bytes a character would
    // zero-fill five times what is written. The copy loop writes through a raw pointer.
    const size_t start = out_.size();
    out_.resize(start + text.size() * 2 + 2);
    char* p = out_.data() + start;
    *p++ = '"';
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char* run = text.data();
    const char* end = text.data() + text.size();
    for (const char* q = run; q != end; ++q) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (kEscapedSize[c] == 1) continue;
        std::memcpy(p, run, static_cast<size_t>(q - run));
        p += q - run;
        run = q + 1;
        *p++ = '\\';
        if (kEscapedSize[c] == 2) {
            *p++ = ShortEscape(c);
        } else {
            // Four bytes more than planned: keep two for each character left, and the closing quote.
            const size_t used = static_cast<size_t>(p - out_.data());
            const size_t need = used + 5 + 2 * static_cast<size_t>(end - q - 1) + 1;
            if (need > out_.size()) {
                out_.resize(need);
                p = out_.data() + used;
            }
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 15];
        }
    }
    std::memcpy(p, run, static_cast<size_t>(end - run));
    p += end - run;
    *p++ = '"';
    out_.resize(static_cast<size_t>(p - out_.data()));
}

void ThrowType(std::string_view key, const char* expected, const Value& got) {
    throw JsonTypeError("JSON key '" + std::string(key) + "' expects " + expected + ", got " + TypeName(got));
}

void Document::Parse(std::string_view text) {
    // The iterative parser keeps untrusted nesting off the stack. One instantiation of the parser, the one a
    // hand-written reader would use, is also the fastest here: more of them cost the hot loop its inlining.
    doc_.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(),
                                                                                       text.size());
    if (doc_.HasParseError()) {
        size_t offset = doc_.GetErrorOffset();
        throw JsonParseError(offset, std::string("JSON parse error at offset ") + std::to_string(offset) +
                                         ": " + rapidjson::GetParseError_En(doc_.GetParseError()));
    }
    // The parser reads a NUL byte as the end of the text, so "{...}\0{...}" would pass with its tail unread.
    // A NUL inside the document fails above (no JSON token holds one); one that parsing left unread is
    // trailing content like any other.
    if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
        size_t offset = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
        throw JsonParseError(offset,
                             "JSON parse error at offset " + std::to_string(offset) + ": " +
                                 rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular));
    }
}

}  // namespace eng::json_detail
