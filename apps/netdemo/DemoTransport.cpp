/*
 * Wraps a transport and tallies the traffic passing through it in both directions. Sends are
 * counted just before they go to the inner transport, receptions by wrapping the onData callbacks,
 * which then pass the data on unchanged. Count splits a packet into its length-prefixed messages,
 * so one packet can add to several message types.
 */
#include "DemoTransport.h"

#include "platform/net/Messages.h"
#include "platform/net/NetworkWriter.h"

namespace netdemo {

CountingTransport::CountingTransport(std::unique_ptr<net::Transport> inner, std::string clientAddress)
    : ForwardingTransport(std::move(inner)), clientAddress_(std::move(clientAddress)) {}

ConnectionStats& CountingTransport::Conn(int id) {
    // The address is looked up once, when the id is first seen. Entries are not removed, so the
    // counts of a closed connection remain available.
    auto [it, fresh] = stats_.try_emplace(id);
    if (fresh)
        it->second.address =
            id == 0 && !clientAddress_.empty() ? clientAddress_ : inner_->ServerGetClientAddress(id);
    return it->second;
}

void CountingTransport::Count(DirectionStats& d, std::span<const uint8_t> packet, int channel) {
    // The total takes the whole packet, the types only their message bytes. A 10-byte message
    // behind a 1-byte length adds 11 to the total and 10 to its type.
    d.total.bytes += packet.size();
    const size_t lane = channel == net::Channels::Reliable ? 0 : 1;
    net::NetworkReader r(packet);
    try {
        while (r.Remaining() > 0) {
            uint32_t len = r.ReadVarUInt32();
            auto msg = r.ReadBytes(len);
            // The id is the first two bytes, low byte first: 0x34 0x12 gives 0x1234.
            std::string type = msg.size() >= 2
                                   ? net::Messages::NameOf(static_cast<uint16_t>(msg[0] | (msg[1] << 8)))
                                   : std::string("short message");
            auto& t = d.byType[type][lane];
            t.bytes += msg.size();
            t.messages += 1;
            d.total.messages += 1;
        }
    } catch (const net::ReadError&) {
        // Messages read before the error stay counted; only what the reader has left goes to this
        // entry.
        d.byType["malformed packet"][lane].bytes += r.Remaining();
    }
}

void CountingTransport::SetServerCallbacks(net::ServerCallbacks callbacks) {
    // The caller's callback is copied first because the wrapper takes its place in the same
    // struct.
    auto onData = callbacks.onData;
    callbacks.onData = [this, onData](int id, std::span<const uint8_t> data, int channel) {
        Count(Conn(id).received, data, channel);
        if (onData) onData(id, data, channel);
    };
    auto onConnected = callbacks.onConnected;
    callbacks.onConnected = [this, onConnected](int id) {
        Conn(id);
        if (onConnected) onConnected(id);
    };
    inner_->SetServerCallbacks(std::move(callbacks));
}

void CountingTransport::SetClientCallbacks(net::ClientCallbacks callbacks) {
    auto onData = callbacks.onData;
    callbacks.onData = [this, onData](std::span<const uint8_t> data, int channel) {
        Count(Conn(0).received, data, channel);
        if (onData) onData(data, channel);
    };
    inner_->SetClientCallbacks(std::move(callbacks));
}

bool CountingTransport::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    // Counted whether or not the inner send succeeds.
    Count(Conn(connectionId).sent, data, channel);
    return inner_->ServerSend(connectionId, channel, data);
}

bool CountingTransport::ClientSend(int channel, std::span<const uint8_t> data) {
    Count(Conn(0).sent, data, channel);
    return inner_->ClientSend(channel, data);
}

}  // namespace netdemo
