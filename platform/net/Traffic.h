// Traffic counters: per connection, the bytes and messages sent and received, by message type and channel.
//
// Every connection (the server's, one per client, and each client session's one to its server) counts
// what it hands to its transport and what it reads from it: packets and their bytes as they go over the
// wire, and each message (id and body, without the length prefix) under its type id. Counting is a few
// additions and a search among the handful of types a connection has seen, so it stays on all the time.
//
// Readers take a snapshot: TrafficSnapshot() lists the connections of this process on both sides and the
// last destroyed ones (kClosedKept), each with a serial that is never reused, so a reader can tell a new
// connection from an old one with the same connection id. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace net {

class NetworkConnection;

struct TrafficTally {
    uint64_t bytes = 0;
    uint64_t messages = 0;
};

// One message type's counts: [0] reliable channel, [1] unreliable.
struct TypeTraffic {
    uint16_t id = 0;
    std::array<TrafficTally, 2> channels;
};

// One direction of one connection.
struct DirectionTraffic {
    uint64_t packets = 0;
    uint64_t bytes = 0;               // packet bytes, framing included
    uint64_t messages = 0;            // messages in those packets
    std::vector<TypeTraffic> byType;  // in the order first seen

    // Counts a message (its id and body) on a channel; a message under 2 bytes counts under id 0.
    void CountMessage(std::span<const uint8_t> message, int channel);
    // Counts `count` messages of one type, `size` bytes in all (ids and bodies).
    void CountMessages(uint16_t id, int channel, uint64_t count, uint64_t size);
    void CountPacket(size_t size) {
        ++packets;
        bytes += size;
    }
    const TypeTraffic* Find(uint16_t id) const;
};

struct ConnectionTraffic {
    DirectionTraffic sent;
    DirectionTraffic received;
};

enum class TrafficSide { Server, Client };

// What a snapshot reports about one connection.
struct TrafficEntry {
    uint64_t serial = 0;  // unique in the process
    TrafficSide side = TrafficSide::Server;
    int connectionId = 0;  // the server's id of a client; 0 for a client's connection to its server
    std::string address;
    bool local = false;  // the host's own client connection
    bool open = false;   // the connection still exists and is connected
    ConnectionTraffic traffic;
};

// Every existing connection (`open` false when it is disconnected but still held), then the destroyed ones
// still kept, each group oldest first.
std::vector<TrafficEntry> TrafficSnapshot();
// Forgets the closed connections' counts (open ones keep counting).
void ClearClosedTraffic();

// The record a connection counts into; kept by the process-wide list after the connection is gone.
struct TrafficRecord {
    uint64_t serial = 0;
    TrafficSide side = TrafficSide::Server;
    const NetworkConnection* owner = nullptr;  // null once the connection is destroyed
    int connectionId = 0;
    std::string address;
    bool local = false;
    ConnectionTraffic traffic;

    static std::shared_ptr<TrafficRecord> Open(TrafficSide side, const NetworkConnection* owner);
    // The owner is going away: the record joins the closed ones.
    void Close();
    static constexpr size_t kClosedKept = 64;
};

}  // namespace net
