/*
 * Converts bytes to hex text and back, high digit first, so decoding encoded text restores the
 * bytes.
 */
#include "platform/engine/Hex.h"

namespace eng {

std::string HexEncode(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(HexDigit(b >> 4));
        // HexDigit keeps only the low four bits, so 0xAF gives a, then f.
        out.push_back(HexDigit(b));
    }
    return out;
}

std::string HexEncode(std::string_view bytes) {
    return HexEncode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<unsigned char>> HexDecode(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]), lo = HexDigitValue(hex[i + 1]);
        // One bad digit discards everything decoded so far; empty text skips the loop and yields
        // an empty vector.
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return bytes;
}

}  // namespace eng
