// Hexadecimal text of bytes: two lower-case digits a byte, and back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// The lower-case digit of the low four bits of v.
constexpr char HexDigit(unsigned v) {
    return "0123456789abcdef"[v & 15];
}

// The value of one hex digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two lower-case hex digits for each byte, in order.
std::string HexEncode(std::span<const unsigned char> bytes);
std::string HexEncode(std::string_view bytes);

// The bytes that an even number of hex digits (either case) spell; nullopt for an odd count or any other
// character.
std::optional<std::vector<unsigned char>> HexDecode(std::string_view hex);

}  // namespace eng
