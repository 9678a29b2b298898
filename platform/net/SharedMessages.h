// SharedMessages: messages serialised once for many connections (the server's dirty object state of a frame).
//
// Each message is stored framed as it goes into a packet (its length prefix, then id and body). A connection
// that is to get one queues only its index (NetworkConnection::QueueShared) and copies the bytes into its
// batch, in the order queued, before it sends anything else and when it flushes; so the per-connection work
// of a broadcast is an index, and the bytes on the wire are those SendBytes would have written. Clear()
// starts a new round: indices queued from an earlier round are dropped, never read. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/net/NetworkWriter.h"

namespace net {

class SharedMessages {
  public:
    // A message (id, then body); returns its index in this round.
    uint32_t Add(std::span<const uint8_t> message);
    void Clear();

    // The message with its length prefix.
    std::span<const uint8_t> Framed(uint32_t index) const {
        const Entry& e = entries_[index];
        return bytes_.ToSpan().subspan(e.offset, e.framedSize);
    }
    // Messages first..first+count-1 with their prefixes: their bytes follow each other.
    std::span<const uint8_t> Framed(uint32_t first, uint32_t count) const {
        const Entry& a = entries_[first];
        const Entry& b = entries_[first + count - 1];
        return bytes_.ToSpan().subspan(a.offset, b.offset + b.framedSize - a.offset);
    }
    uint32_t FramedSize(uint32_t index) const { return entries_[index].framedSize; }
    // Whether messages first..first+count-1 are all of one type, and their sizes without prefixes.
    bool OneType(uint32_t first, uint32_t count) const {
        return entries_[first + count - 1].typeFrom <= first;
    }
    uint64_t MessageBytes(uint32_t first, uint32_t count) const {
        const Entry& b = entries_[first + count - 1];
        return b.messageBytesBefore + b.messageSize - entries_[first].messageBytesBefore;
    }
    // Its size without the prefix.
    uint32_t MessageSize(uint32_t index) const { return entries_[index].messageSize; }
    uint16_t Id(uint32_t index) const { return entries_[index].id; }
    // Grows at every Clear(): a connection's queue from another round is stale.
    uint64_t round() const { return round_; }

  private:
    struct Entry {
        uint32_t offset = 0, framedSize = 0, messageSize = 0;
        uint16_t id = 0;
        uint32_t typeFrom = 0;            // the first index of the streak of this type that ends here
        uint64_t messageBytesBefore = 0;  // the sizes of the messages before, without prefixes
    };
    NetworkWriter bytes_;
    std::vector<Entry> entries_;
    uint64_t round_ = 1;
};

}  // namespace net
