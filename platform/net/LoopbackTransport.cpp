/*
 * Joins the two halves through two queues that hold data and connection events alike, so a
 * disconnect notice cannot overtake data queued before it. Sends and connects only append items;
 * the callbacks run later, from the receiving half's early update. Both halves share connected_,
 * which changes at the moment of the call, while client_knows_ follows what the client has taken
 * from its queue.
 */
#include "platform/net/LoopbackTransport.h"

namespace net {

bool LoopbackTransport::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    if (connectionId != kLocalConnectionId || !connected_) return false;
    to_client_.push_back({Kind::Data, channel, {data.begin(), data.end()}});
    return true;
}

void LoopbackTransport::ServerDisconnect(int connectionId) {
    if (connectionId != kLocalConnectionId || !connected_) return;
    // Cleared at once, so both send methods refuse new data while the two notices still wait in
    // their queues.
    connected_ = false;
    to_client_.push_back({Kind::Disconnected, 0, {}});
    to_server_.push_back({Kind::Disconnected, 0, {}});
}

void LoopbackTransport::ServerStop() {
    if (connected_) to_client_.push_back({Kind::Disconnected, 0, {}});
    connected_ = false;
    active_ = false;
    // Undelivered items are discarded, so the server gets no onDisconnected for a connection that
    // this call ends.
    to_server_.clear();
}

bool LoopbackTransport::ClientConnect(const std::string&, uint16_t) {
    if (!active_ || connected_) return false;
    connected_ = true;
    // ClientConnected() stays false until ClientEarlyUpdate takes out the Connected item, although
    // ClientSend already accepts data.
    client_knows_ = false;
    to_server_.push_back({Kind::Connected, 0, {}});
    to_client_.push_back({Kind::Connected, 0, {}});
    return true;
}

bool LoopbackTransport::ClientSend(int channel, std::span<const uint8_t> data) {
    if (!connected_) return false;
    to_server_.push_back({Kind::Data, channel, {data.begin(), data.end()}});
    return true;
}

void LoopbackTransport::ClientDisconnect() {
    if (connected_) to_server_.push_back({Kind::Disconnected, 0, {}});
    connected_ = false;
    client_knows_ = false;
    to_client_.clear();
}

void LoopbackTransport::ServerEarlyUpdate() {
    // Items queued by the callbacks themselves wait for the next update.
    size_t n = to_server_.size();
    // A callback may call ServerStop, which empties the queue, so the count alone cannot bound the
    // loop.
    for (size_t i = 0; i < n && !to_server_.empty(); ++i) {
        // Moved out before the callback runs, since clearing the queue there would destroy an item
        // still in use.
        Item item = std::move(to_server_.front());
        to_server_.pop_front();
        switch (item.kind) {
            case Kind::Connected:
                Call(server_.onConnected, kLocalConnectionId);
                break;
            case Kind::Data:
                Call(server_.onData, kLocalConnectionId, item.data, item.channel);
                break;
            case Kind::Disconnected:
                Call(server_.onDisconnected, kLocalConnectionId);
                break;
        }
    }
}

void LoopbackTransport::ClientEarlyUpdate() {
    size_t n = to_client_.size();
    for (size_t i = 0; i < n && !to_client_.empty(); ++i) {
        Item item = std::move(to_client_.front());
        to_client_.pop_front();
        switch (item.kind) {
            case Kind::Connected:
                client_knows_ = true;
                Call(client_.onConnected);
                break;
            case Kind::Data:
                Call(client_.onData, item.data, item.channel);
                break;
            case Kind::Disconnected:
                client_knows_ = false;
                Call(client_.onDisconnected);
                break;
        }
    }
}

}  // namespace net
