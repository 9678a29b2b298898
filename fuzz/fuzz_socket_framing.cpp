// Feeds arbitrary byte streams, split at arbitrary points, to the socket client's framer. Checks that the
// payloads do not depend on the split (against a straightforward reading of the whole stream), that the kept
// tail stays within one incomplete frame and that its memory stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "util/KorSocketFramer.h"

namespace {

using Payloads = std::vector<std::vector<uint8_t>>;

// The framing rule applied to the whole stream at once.
Payloads Reference(const uint8_t* data, size_t size, size_t& tail) {
    Payloads out;
    size_t pos = 0;
    while (size - pos > 2) {
        uint16_t length = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
        uint16_t payload = static_cast<uint16_t>(length - 2);
        if (size - pos - 2 < payload) break;
        out.emplace_back(data + pos + 2, data + pos + 2 + payload);
        pos += 2 + payload;
    }
    tail = size - pos;
    return out;
}

void Check(bool ok) {
    if (!ok) std::abort();  // a finding: the fuzzer reports it
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes seed the split points; the rest is the stream.
    uint32_t state = (uint32_t(data[0]) << 8 | data[1]) * 2654435761u + 1;
    const uint8_t* stream = data + 2;
    size_t length = size - 2;

    size_t expectedTail = 0;
    Payloads expected = Reference(stream, length, expectedTail);

    KorSocketFramer framer;
    Payloads got;
    size_t pos = 0, largest = 0;
    while (pos < length) {
        state = state * 1103515245u + 12345u;
        size_t chunk = 1 + (state >> 8) % 9000;  // up to a little more than one socket read
        if (chunk > length - pos) chunk = length - pos;
        largest = chunk > largest ? chunk : largest;
        framer.Receive(stream + pos, chunk,
                       [&](std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); });
        pos += chunk;
        Check(framer.pending() <= KorSocketFramer::kMaxTail);
        Check(framer.capacity() <= KorSocketFramer::kMaxTail + largest);
    }
    Check(got == expected);
    Check(framer.pending() == expectedTail);

    // Building a frame and reading it back gives the payload again (payloads up to the largest that fits).
    size_t payloadSize = length > KorSocketFramer::kMaxPayload ? KorSocketFramer::kMaxPayload : length;
    std::vector<uint8_t> frame = KorSocketFramer::Frame(std::span<const uint8_t>(stream, payloadSize));
    frame.push_back(0);  // a header is read only while more than two bytes remain
    KorSocketFramer again;
    Payloads back;
    again.Receive(frame.data(), frame.size(),
                  [&](std::span<const uint8_t> p) { back.emplace_back(p.begin(), p.end()); });
    Check(back.size() == 1 && back[0] == std::vector<uint8_t>(stream, stream + payloadSize));
    return 0;
}
