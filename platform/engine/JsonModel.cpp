#include "platform/engine/JsonModel.h"

#include "platform/engine/OutsideJson.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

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
    // Room for the worst case (every character escaped as \u00XX) for short texts; long texts are measured
    // first instead. Either way the copy loop writes through a raw pointer with no capacity checks.
    size_t room = text.size() * 6;
    if (text.size() > 4096) {
        room = 0;
        for (unsigned char c : text) room += kEscapedSize[c];
    }
    size_t start = out_.size();
    out_.resize(start + room + 2);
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

namespace {

// Pure ASCII text is valid UTF-8: checking that word by word is far cheaper than the parser's own validation.
bool IsAscii(std::string_view text) {
    size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        any |= word;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ull) == 0;
}

}  // namespace

void Document::Parse(std::string_view text) {
    constexpr unsigned kValidate = rapidjson::kParseValidateEncodingFlag;
    constexpr unsigned kIterative = rapidjson::kParseIterativeFlag;
    const bool ascii = IsAscii(text);
    // Only shallow text takes the faster recursive parser: its recursion is bounded by that depth.
    if (JsonNestsAtMost(text, 64)) {
        if (ascii)
            doc_.Parse<rapidjson::kParseDefaultFlags>(text.data(), text.size());
        else
            doc_.Parse<kValidate>(text.data(), text.size());
    } else {
        if (ascii)
            doc_.Parse<kIterative>(text.data(), text.size());
        else
            doc_.Parse<kIterative | kValidate>(text.data(), text.size());
    }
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
