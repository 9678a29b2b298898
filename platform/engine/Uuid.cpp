#include "platform/engine/Uuid.h"

#include <array>

#include "platform/engine/Hex.h"
#include "platform/engine/RandomBytes.h"

namespace eng {

std::string NewUuidHex() {
    std::array<unsigned char, 16> b{};
    FillRandomBytes(b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
    return HexEncode(b);
}

std::string NewUuid() {
    std::string hex = NewUuidHex();
    for (size_t at : {20u, 16u, 12u, 8u}) hex.insert(at, 1, '-');
    return hex;
}

}  // namespace eng
