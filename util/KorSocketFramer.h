// Splits a received byte stream into the socket client's frames.
//
// A frame is a two-byte big-endian length L followed by L - 2 payload bytes (the length counts its own two
// bytes). Bytes are fed as they arrive, in chunks of any size; every complete payload is handed out in order,
// and only the unread tail (at most one incomplete frame) is kept for the next chunk.
//
// Rules kept on purpose, since peers rely on them:
// - a header is read only while more than two unread bytes remain, so a frame with L = 2 (empty payload)
// comes
//   out only once at least one more byte has arrived;
// - the payload size is L - 2 in unsigned 16-bit arithmetic, so L = 0 or 1 announces 65534 or 65535 bytes and
//   the framer waits for them.
//
// Memory: the kept tail never exceeds kMaxTail bytes, and the buffer's capacity stays within kMaxTail plus
// the largest chunk fed, however many bytes pass through.
//
// Not thread-safe: one thread feeds a framer (the socket client's I/O thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class KorSocketFramer {
  public:
    static constexpr size_t kHeaderSize = 2;
    // The longest incomplete frame: a header announcing 65535 payload bytes with one of them missing.
    static constexpr size_t kMaxTail = kHeaderSize + 0xFFFF - 1;
    // The largest payload a length field can describe correctly.
    static constexpr size_t kMaxPayload = 0xFFFF - kHeaderSize;

    // Feeds count bytes; onPayload(std::span<const uint8_t>) runs once per complete frame, in order. The span
    // is valid only during that call. If onPayload throws, the framer forgets its tail (the stream cannot be
    // resynchronised) and the exception passes to the caller.
    template <class OnPayload>
    void Receive(const uint8_t* data, size_t count, OnPayload&& onPayload);

    // Bytes kept for the next chunk (the unread tail).
    size_t pending() const { return tail_.size(); }
    // Bytes allocated for the tail.
    size_t capacity() const { return tail_.capacity(); }
    // Forgets the tail and releases its memory.
    void Clear() {
        tail_.clear();
        tail_.shrink_to_fit();
    }

    // The frame for a payload: length (payload size + 2, truncated to 16 bits, big-endian), then the payload.
    static std::vector<uint8_t> Frame(std::span<const uint8_t> payload);
    // Appends the frame for payload to out.
    static void AppendFrame(std::vector<uint8_t>& out, std::span<const uint8_t> payload);

  private:
    // Frames as much of [data, data + count) as is complete; returns the number of bytes consumed.
    template <class OnPayload>
    static size_t Split(const uint8_t* data, size_t count, OnPayload& onPayload);
    void Keep(const uint8_t* data, size_t count);

    std::vector<uint8_t> tail_;
    size_t largestChunk_ = 0;
};

template <class OnPayload>
size_t KorSocketFramer::Split(const uint8_t* data, size_t count, OnPayload& onPayload) {
    size_t pos = 0;
    while (count - pos > kHeaderSize) {
        uint16_t length = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
        uint16_t payloadSize = static_cast<uint16_t>(length - kHeaderSize);
        if (count - pos - kHeaderSize < payloadSize) break;
        onPayload(std::span<const uint8_t>(data + pos + kHeaderSize, payloadSize));
        pos += kHeaderSize + payloadSize;
    }
    return pos;
}

template <class OnPayload>
void KorSocketFramer::Receive(const uint8_t* data, size_t count, OnPayload&& onPayload) {
    if (count > largestChunk_) largestChunk_ = count;
    try {
        if (tail_.empty()) {
            // Common case: frame straight from the chunk and keep only what is left of it.
            size_t used = Split(data, count, onPayload);
            Keep(data + used, count - used);
        } else {
            Keep(data, count);
            size_t used = Split(tail_.data(), tail_.size(), onPayload);
            tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(used));
        }
    } catch (...) {
        Clear();
        throw;
    }
}
