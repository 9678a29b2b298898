// Content digests, for telling whether two byte strings are the same file.
#pragma once

#include <string>
#include <string_view>

namespace eng {

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace eng
