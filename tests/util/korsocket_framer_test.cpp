/*
 * Checks the splitting of a byte stream into frames, each a 16-bit length, high byte first, that
 * counts its own two bytes, followed by the payload. The tests build streams with Frame, feed them
 * to Receive in chosen chunks and collect the payloads handed to the consumer; whatever is not yet
 * a complete frame stays in the framer as its tail. They also fix the edges of the format: empty
 * payloads, length values below 2, the limit on memory and a consumer that throws.
 */
#include "util/KorSocketFramer.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the stream in chunks of the given sizes (the last size repeats) and collects the payloads.
std::vector<Bytes> FeedInChunks(KorSocketFramer& framer, const Bytes& stream, std::vector<size_t> sizes) {
    std::vector<Bytes> out;
    size_t pos = 0, i = 0;
    while (pos < stream.size()) {
        // With sizes {5, 1, 1000} the chunks are 5, 1, then 1000 until the stream runs out, and
        // the last one is cut to what is left.
        size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], stream.size() - pos);
        // The payload is copied because the span only views memory that this collector doesn't
        // own.
        framer.Receive(stream.data() + pos, n,
                       [&](std::span<const uint8_t> p) { out.emplace_back(p.begin(), p.end()); });
        pos += n;
        ++i;
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(KorSocketFramer, FrameCarriesLengthIncludingItself) {
    EXPECT_EQ(KorSocketFramer::Frame(Bytes{1, 2, 3}), (Bytes{0x00, 0x05, 1, 2, 3}));
    EXPECT_EQ(KorSocketFramer::Frame(Bytes{}), (Bytes{0x00, 0x02}));
    // 300 payload bytes need both length bytes, which shows that the high byte goes first.
    Bytes big(300, 7);
    Bytes framed = KorSocketFramer::Frame(big);
    EXPECT_EQ(framed[0], 0x01);  // 302 = 0x012E
    EXPECT_EQ(framed[1], 0x2E);
    // 65534 payload bytes need 65536, which does not fit 16 bits: the field wraps to 0.
    Bytes tooBig(65534, 1);
    Bytes wrapped = KorSocketFramer::Frame(tooBig);
    EXPECT_EQ(wrapped[0], 0);
    EXPECT_EQ(wrapped[1], 0);
    EXPECT_EQ(wrapped.size(), 65536u);
}

TEST(KorSocketFramer, SplitsStreamsWhateverTheChunking) {
    // The stream is 5 + 1002 + 3 + 1 = 1011 bytes. Chunks {5, 1, 1000} end after the first frame,
    // then inside the next header, then one byte before the end of the long payload.
    Bytes a = {1, 2, 3}, b(1000, 0x5A), c = {9};
    Bytes stream = Concat({KorSocketFramer::Frame(a), KorSocketFramer::Frame(b), KorSocketFramer::Frame(c),
                           Bytes{0x00}});  // and one byte of a next header
    const std::vector<std::vector<size_t>> chunkings = {
        {stream.size()}, {1}, {2}, {3}, {5, 1, 1000}, {7}, {stream.size() - 1, 1}, {4, 997, 3, 2}};
    for (const auto& sizes : chunkings) {
        KorSocketFramer framer;
        auto payloads = FeedInChunks(framer, stream, sizes);
        ASSERT_EQ(payloads.size(), 3u) << "first chunk " << sizes[0];
        EXPECT_EQ(payloads[0], a);
        EXPECT_EQ(payloads[1], b);
        EXPECT_EQ(payloads[2], c);
        // The lone header byte at the end must neither be lost nor taken for a frame.
        EXPECT_EQ(framer.pending(), 1u);
    }
}

// A complete frame without payload is not handed over until another byte has arrived. That byte
// belongs to the next frame and stays in the tail, so one byte is pending afterwards.
TEST(KorSocketFramer, EmptyPayloadWaitsForOneMoreByte) {
    KorSocketFramer framer;
    int count = 0;
    size_t lastSize = 99;
    auto on = [&](std::span<const uint8_t> p) {
        ++count;
        lastSize = p.size();
    };
    Bytes header = {0x00, 0x02};
    framer.Receive(header.data(), header.size(), on);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(framer.pending(), 2u);
    Bytes next = {0x00};
    framer.Receive(next.data(), next.size(), on);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lastSize, 0u);
    EXPECT_EQ(framer.pending(), 1u);
}

TEST(KorSocketFramer, LengthFieldsBelowTwoWaitForTheirWrappedSize) {
    struct Case {
        uint8_t low;
        size_t payload;
    };
    // The payload size is the field minus 2 in 16 bits, so 0 gives 65534 and 1 gives 65535.
    for (Case c : {Case{0, 65534}, Case{1, 65535}}) {
        KorSocketFramer framer;
        int count = 0;
        size_t got = 0;
        auto on = [&](std::span<const uint8_t> p) {
            ++count;
            got = p.size();
        };
        Bytes stream = {0x00, c.low};
        // For field 0 this is 2 + 65534 - 1 = 65535 bytes, one less than the frame needs, so
        // nothing may come out until the single byte sent below.
        stream.resize(2 + c.payload - 1, 0xEE);  // one byte short
        auto payloads = FeedInChunks(framer, stream, {8192});
        EXPECT_TRUE(payloads.empty());
        EXPECT_EQ(framer.pending(), stream.size());
        uint8_t last = 0xEE;
        framer.Receive(&last, 1, on);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(got, c.payload);
        EXPECT_EQ(framer.pending(), 0u);
    }
}

TEST(KorSocketFramer, MemoryStaysBoundedUnderRandomBytes) {
    // A fixed seed gives the same stream, and so the same frame boundaries, in every run.
    std::mt19937 rng(12345);
    KorSocketFramer framer;
    Bytes chunk(8192);
    size_t frames = 0;
    size_t maxCapacity = 0;
    for (size_t sent = 0; sent < 10u * 1024 * 1024; sent += chunk.size()) {
        for (auto& b : chunk) b = static_cast<uint8_t>(rng());
        framer.Receive(chunk.data(), chunk.size(), [&](std::span<const uint8_t>) { ++frames; });
        // Random length fields can announce frames of up to 64 KB, so a tail is normal between
        // chunks, but it must not pile up over the 10 MB.
        ASSERT_LE(framer.pending(), KorSocketFramer::kMaxTail);
        maxCapacity = std::max(maxCapacity, framer.capacity());
    }
    EXPECT_GT(frames, 0u);
    // The tail kept from before plus one new chunk is the most that may ever have to be held at
    // once.
    EXPECT_LE(maxCapacity, KorSocketFramer::kMaxTail + chunk.size());
}

// When the consumer throws on the first of two complete frames, the exception leaves Receive, the
// second frame is not delivered and the rest is dropped, the odd last byte included. The framer
// starts empty with the next Receive.
TEST(KorSocketFramer, ThrowingConsumerForgetsTheTail) {
    KorSocketFramer framer;
    Bytes stream = Concat({KorSocketFramer::Frame(Bytes{1}), KorSocketFramer::Frame(Bytes{2}), Bytes{0x00}});
    int calls = 0;
    EXPECT_THROW(framer.Receive(stream.data(), stream.size(),
                                [&](std::span<const uint8_t>) {
                                    ++calls;
                                    throw std::runtime_error("consumer failed");
                                }),
                 std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(framer.pending(), 0u);
}
