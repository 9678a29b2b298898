/*
 * Appends framed messages to one buffer and gives each entry running totals, so a question about a
 * range needs only its first and last entries.
 */
#include "platform/net/SharedMessages.h"

namespace net {

uint32_t SharedMessages::Add(std::span<const uint8_t> message) {
    Entry e;
    e.offset = static_cast<uint32_t>(bytes_.Position());
    e.messageSize = static_cast<uint32_t>(message.size());
    // The id is the first two bytes, low byte first; a shorter message gets 0.
    e.id = message.size() >= 2 ? static_cast<uint16_t>(message[0] | (message[1] << 8)) : uint16_t{0};
    bytes_.WriteVarUInt32(e.messageSize);
    bytes_.WriteBytes(message);
    e.framedSize = static_cast<uint32_t>(bytes_.Position()) - e.offset;
    const auto index = static_cast<uint32_t>(entries_.size());
    e.typeFrom = index;
    if (!entries_.empty()) {
        const Entry& last = entries_.back();
        e.messageBytesBefore = last.messageBytesBefore + last.messageSize;
        // Ids 7, 7, 9 give typeFrom 0, 0, 2, so OneType(0, 2) holds and OneType(1, 2) does not.
        if (last.id == e.id) e.typeFrom = last.typeFrom;
    }
    entries_.push_back(e);
    return static_cast<uint32_t>(entries_.size() - 1);
}

void SharedMessages::Clear() {
    bytes_.Reset();
    entries_.clear();
    ++round_;
}

}  // namespace net
