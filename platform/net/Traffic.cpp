/*
 * Keeps a process-wide registry of traffic records in two lists, one for existing connections and
 * one for closed ones. TrafficRecord::Open puts a record in the first, DirectionTraffic adds up
 * its counts, and Close moves it to the second, which drops its oldest beyond kClosedKept.
 * TrafficSnapshot copies both lists into independent entries. Nothing here takes a lock.
 */
#include "platform/net/Traffic.h"

#include <algorithm>
#include <deque>

#include "platform/net/NetworkConnection.h"
#include "platform/net/Transport.h"

namespace net {

namespace {

struct Registry {
    uint64_t nextSerial = 1;
    std::vector<std::shared_ptr<TrafficRecord>> open;
    std::deque<std::shared_ptr<TrafficRecord>> closed;
};

// Never destroyed: connections held by other static objects close into it during exit.
Registry& R() {
    static auto* r = new Registry;
    return *r;
}

TrafficEntry EntryOf(const TrafficRecord& r, bool open) {
    TrafficEntry e;
    e.serial = r.serial;
    e.side = r.side;
    // While the owner is set its details are read live, because the record's own copies are filled
    // in only by Close.
    e.connectionId = r.owner ? r.owner->connectionId() : r.connectionId;
    e.address = r.owner ? r.owner->address() : r.address;
    e.local = r.owner ? r.owner->isLocal() : r.local;
    e.open = open;
    e.traffic = r.traffic;
    return e;
}

}  // namespace

void DirectionTraffic::CountMessage(std::span<const uint8_t> message, int channel) {
    // The id is little-endian: bytes 0x34 0x12 give 0x1234.
    const uint16_t id =
        message.size() >= 2 ? static_cast<uint16_t>(message[0] | (message[1] << 8)) : uint16_t{0};
    CountMessages(id, channel, 1, message.size());
}

void DirectionTraffic::CountMessages(uint16_t id, int channel, uint64_t count, uint64_t size) {
    const size_t lane = channel == Channels::Reliable ? 0 : 1;
    messages += count;
    auto it = std::find_if(byType.begin(), byType.end(), [id](const TypeTraffic& t) { return t.id == id; });
    if (it == byType.end()) {
        byType.push_back(TypeTraffic{id, {}});
        // push_back may reallocate and invalidate `it`, so it is taken again; pointers returned by
        // Find go stale the same way.
        it = byType.end() - 1;
    }
    it->channels[lane].bytes += size;
    it->channels[lane].messages += count;
}

const TypeTraffic* DirectionTraffic::Find(uint16_t id) const {
    for (const auto& t : byType)
        if (t.id == id) return &t;
    return nullptr;
}

std::shared_ptr<TrafficRecord> TrafficRecord::Open(TrafficSide side, const NetworkConnection* owner) {
    auto& r = R();
    auto rec = std::make_shared<TrafficRecord>();
    rec->serial = r.nextSerial++;
    rec->side = side;
    rec->owner = owner;
    r.open.push_back(rec);
    return rec;
}

void TrafficRecord::Close() {
    // Copied while the owner can still answer, then cleared so that no later snapshot follows a
    // dangling pointer.
    if (owner) {
        connectionId = owner->connectionId();
        address = owner->address();
        local = owner->isLocal();
        owner = nullptr;
    }
    auto& r = R();
    auto it = std::find_if(r.open.begin(), r.open.end(), [this](const auto& p) { return p.get() == this; });
    if (it == r.open.end()) return;
    // Holds a reference across the erase, since the list's own may be the last one keeping this
    // record alive.
    std::shared_ptr<TrafficRecord> keep = *it;
    r.open.erase(it);
    r.closed.push_back(std::move(keep));
    while (r.closed.size() > kClosedKept) r.closed.pop_front();
}

std::vector<TrafficEntry> TrafficSnapshot() {
    auto& r = R();
    std::vector<TrafficEntry> out;
    out.reserve(r.open.size() + r.closed.size());
    for (const auto& rec : r.open) out.push_back(EntryOf(*rec, rec->owner && rec->owner->isConnected()));
    for (const auto& rec : r.closed) out.push_back(EntryOf(*rec, false));
    return out;
}

void ClearClosedTraffic() {
    R().closed.clear();
}

}  // namespace net
