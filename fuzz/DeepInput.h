// Inputs of the text readers' fuzzers, shaped so that nesting of any depth is reached within libFuzzer's
// input length: a first byte 0xFF or 0xFE and three bytes of depth D (up to 2^20, the first byte's high half
// ignored) wrap the rest of the input in D arrays ("[" ... "]") or D objects ({"a": ... }); any other input
// is the text as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

inline std::string Deepen(const uint8_t* data, size_t size) {
    if (size < 4 || (data[0] != 0xFF && data[0] != 0xFE))
        return std::string(reinterpret_cast<const char*>(data), size);
    const size_t depth = (size_t{data[1] & 0x0Fu} << 16) | (size_t{data[2]} << 8) | data[3];
    const std::string inner(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::string text;
    if (data[0] == 0xFF) {
        text.reserve(2 * depth + inner.size());
        text.append(depth, '[').append(inner).append(depth, ']');
    } else {
        text.reserve(6 * depth + inner.size());
        for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
        text.append(inner).append(depth, '}');
    }
    return text;
}

}  // namespace fuzz
