// Random bytes from the system's cryptographic source, for tokens, ids, serial numbers and keys.
//
// One failure policy: when the source cannot deliver, these throw RandomSourceError. Nothing falls back to a
// weaker generator and nothing hands out bytes it did not get, so a broken source never yields a predictable
// token. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace eng {

class RandomSourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Fills out with random bytes, or throws RandomSourceError.
void FillRandomBytes(std::span<unsigned char> out);

// n random bytes as 2n lower-case hex digits, or throws RandomSourceError.
std::string RandomHex(size_t n);

// The source behind FillRandomBytes: fills the span and returns true, or returns false. Tests replace it to
// see a failing source handled; returns the source in use before.
using RandomSource = bool (*)(std::span<unsigned char>);
RandomSource SetRandomSourceForTests(RandomSource source);

}  // namespace eng
