// Random UUIDs (version 4, variant 1) as text, from the system's random source (RandomBytes.h).
#pragma once

#include <string>

namespace eng {

// A fresh UUID: 36 characters, lower-case hex digits in groups of 8-4-4-4-12 joined by hyphens. Throws
// RandomSourceError when the random source fails.
std::string NewUuid();

// The same without hyphens: 32 lower-case hex digits.
std::string NewUuidHex();

}  // namespace eng
