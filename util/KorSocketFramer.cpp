/*
 * Builds outgoing frames and stores the bytes of an incomplete incoming frame until the next chunk
 * arrives.
 */
#include "util/KorSocketFramer.h"

#include <algorithm>

void KorSocketFramer::Keep(const uint8_t* data, size_t count) {
    if (count == 0) return;
    size_t needed = tail_.size() + count;
    if (needed > tail_.capacity()) {
        // Grow geometrically, but never past what one incomplete frame plus the largest chunk can need.
        size_t bound = kMaxTail + largestChunk_;
        // With capacity 100 and 101 bytes needed, this reserves 200, which spares a reallocation
        // for every small chunk.
        tail_.reserve(std::max(needed, std::min(tail_.capacity() * 2, bound)));
    }
    tail_.insert(tail_.end(), data, data + count);
}

void KorSocketFramer::AppendFrame(std::vector<uint8_t>& out, std::span<const uint8_t> payload) {
    // A 300-byte payload gives 302, sent as 0x01 0x2E.
    uint16_t length = static_cast<uint16_t>(payload.size() + kHeaderSize);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> KorSocketFramer::Frame(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size() + kHeaderSize);
    AppendFrame(out, payload);
    return out;
}
