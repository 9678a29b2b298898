/*
 * Fills buffers from OpenSSL's RAND_bytes through a replaceable function pointer, and turns a
 * false result into an exception that hex output passes on too.
 */
#include "platform/engine/RandomBytes.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "platform/engine/Hex.h"

namespace eng {

namespace {

bool SystemSource(std::span<unsigned char> out) {
    // RAND_bytes takes an int count.
    while (!out.empty()) {
        const size_t n = std::min<size_t>(out.size(), INT_MAX);
        // A failure in a later chunk leaves the earlier ones already written to out.
        if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
        out = out.subspan(n);
    }
    return true;
}

std::atomic<RandomSource> gSource{&SystemSource};

}  // namespace

void FillRandomBytes(std::span<unsigned char> out) {
    if (!gSource.load()(out)) throw RandomSourceError("the system's random source failed");
}

std::string RandomHex(size_t n) {
    std::vector<unsigned char> bytes(n);
    FillRandomBytes(bytes);
    return HexEncode(bytes);
}

RandomSource SetRandomSourceForTests(RandomSource source) {
    // Null puts the system source back, so FillRandomBytes never calls a null pointer.
    return gSource.exchange(source ? source : &SystemSource);
}

}  // namespace eng
