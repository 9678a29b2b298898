/*
 * Carries packets between the two halves of a connection through two queues for each direction,
 * stamped with engine time. Senders go through Push, which works out when an item is due; the
 * receiving half's early update goes through Drain, which takes out what is due and feeds it to
 * the callbacks. Connects and disconnects are queued items too, so the state flags change at one
 * time and the callbacks fire at a later one. SimServerTransport holds many such links by
 * connection id, forwards the server's calls to them and passes their callbacks up as its own.
 */
#include "SimLink.h"

#include <algorithm>

#include "platform/engine/Time.h"

namespace netdemo {

SimLink::SimLink(int connectionId, double latency, double jitter, uint64_t seed)
    : connectionId_(connectionId), latency_(latency), jitter_(jitter), rng_(seed) {}

void SimLink::Push(Direction& d, Kind kind, int channel, std::span<const uint8_t> data) {
    const double now = eng::Time::time();
    Item item{now, kind, channel, {data.begin(), data.end()}};
    if (kind == Kind::Data && channel == net::Channels::Unreliable) {
        d.unordered.push_back(std::move(item));
        return;
    }
    // Both directions draw from the same generator, and unreliable data returns before the draw.
    // The order of reliable sends and events on the link therefore decides which delay each of
    // them gets.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    item.due = now + latency_ + jitter_ * u(rng_);
    // With latency 0.1 and jitter 0.05, a packet sent at 1.00 with a draw of 0.8 is due at 1.14.
    // One sent at 1.01 with a draw of 0.2 would be due at 1.12 and is raised to 1.14. Drain stops
    // at the first item not yet due, so it relies on this order.
    if (!d.ordered.empty()) item.due = std::max(item.due, d.ordered.back().due);
    d.ordered.push_back(std::move(item));
}

// Takes the items out of the queues before it calls deliver, because a callback may send on the
// link, disconnect it or stop it, which changes or clears these same queues.
template <class Deliver>
void SimLink::Drain(Direction& d, const Deliver& deliver) {
    const double now = eng::Time::time();
    // What the callbacks send in turn waits for the next update.
    std::deque<Item> ready;
    while (!d.ordered.empty() && d.ordered.front().due <= now) {
        ready.push_back(std::move(d.ordered.front()));
        d.ordered.pop_front();
    }
    std::deque<Item> loose;
    loose.swap(d.unordered);
    // Unreliable packets sent before a reliable one that is due now may come before it or after it; they
    // come after the reliable packets due now, and are dropped once the link is closed.
    for (Item& item : ready) {
        if (!deliver(item)) return;
    }
    for (Item& item : loose) {
        if (!deliver(item)) return;
    }
}

bool SimLink::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    if (connectionId != connectionId_ || !open_) return false;
    Push(toClient_, Kind::Data, channel, data);
    return true;
}

// Closes the link to new sends at once, while both halves hear of it through a queued event.
// Reliable data sent before the call is still ahead of that event. A second call finds open_ false
// and queues nothing.
void SimLink::ServerDisconnect(int connectionId) {
    if (connectionId != connectionId_ || !open_) return;
    open_ = false;
    Push(toClient_, Kind::Disconnected, 0, {});
    Push(toServer_, Kind::Disconnected, 0, {});
}

std::string SimLink::ServerGetClientAddress(int connectionId) const {
    return connectionId == connectionId_ ? "sim:" + std::to_string(connectionId_) : "";
}

// Throws away what is still under way in both directions, then tells the client alone; the server
// gets no disconnect callback for its own stop.
void SimLink::ServerStop() {
    open_ = false;
    toServer_ = {};
    toClient_ = {};
    Push(toClient_, Kind::Disconnected, 0, {});
}

bool SimLink::ClientConnect(const std::string&, uint16_t) {
    if (open_) return false;
    open_ = true;
    clientKnows_ = false;
    Push(toServer_, Kind::Connected, 0, {});
    Push(toClient_, Kind::Connected, 0, {});
    return true;
}

bool SimLink::ClientSend(int channel, std::span<const uint8_t> data) {
    if (!open_) return false;
    Push(toServer_, Kind::Data, channel, data);
    return true;
}

// The event is queued only while the link is open, so a call after the server's disconnect adds no
// second one. What was on its way to the client is dropped, and the client's own callback does not
// run.
void SimLink::ClientDisconnect() {
    if (open_) Push(toServer_, Kind::Disconnected, 0, {});
    open_ = false;
    clientKnows_ = false;
    toClient_ = {};
}

void SimLink::ServerEarlyUpdate() {
    bool connected = true;
    Drain(toServer_, [&](Item& item) {
        switch (item.kind) {
            case Kind::Connected:
                Call(server_.onConnected, connectionId_);
                return true;
            case Kind::Data:
                if (connected) Call(server_.onData, connectionId_, item.data, item.channel);
                return true;
            case Kind::Disconnected:
                connected = false;
                Call(server_.onDisconnected, connectionId_);
                return false;
        }
        return true;
    });
}

void SimLink::ClientEarlyUpdate() {
    Drain(toClient_, [&](Item& item) {
        switch (item.kind) {
            case Kind::Connected:
                clientKnows_ = true;
                Call(client_.onConnected);
                return true;
            case Kind::Data:
                if (clientKnows_) Call(client_.onData, item.data, item.channel);
                return true;
            case Kind::Disconnected:
                // ServerStop queues this event even for a link that was never connected; a client
                // that was not told of a connection is not told of its end either.
                if (!clientKnows_) return false;
                clientKnows_ = false;
                Call(client_.onDisconnected);
                return false;
        }
        return true;
    });
}

// The link must have been made with the id NextConnectionId() gives at this moment, since a
// SimLink refuses calls for another id. The callbacks look up server_ when they run, so links may
// be added before the server sets its own callbacks.
net::Transport* SimServerTransport::AddLink(std::unique_ptr<net::Transport> link) {
    const int id = NextConnectionId();
    net::Transport* raw = link.get();
    net::ServerCallbacks callbacks;
    callbacks.onConnected = [this](int connectionId) { Call(server_.onConnected, connectionId); };
    callbacks.onData = [this](int connectionId, std::span<const uint8_t> data, int channel) {
        Call(server_.onData, connectionId, data, channel);
    };
    callbacks.onDisconnected = [this](int connectionId) { Call(server_.onDisconnected, connectionId); };
    callbacks.onError = [this](int connectionId, const std::string& error) {
        Call(server_.onError, connectionId, error);
    };
    raw->SetServerCallbacks(std::move(callbacks));
    links_.emplace(id, std::move(link));
    return raw;
}

bool SimServerTransport::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    auto it = links_.find(connectionId);
    return active_ && it != links_.end() && it->second->ServerSend(connectionId, channel, data);
}

void SimServerTransport::ServerDisconnect(int connectionId) {
    if (auto it = links_.find(connectionId); it != links_.end()) it->second->ServerDisconnect(connectionId);
}

std::string SimServerTransport::ServerGetClientAddress(int connectionId) const {
    auto it = links_.find(connectionId);
    return it == links_.end() ? "" : it->second->ServerGetClientAddress(connectionId);
}

// The links stay in the map, so their ids are not handed out again and the pointers AddLink
// returned stay valid.
void SimServerTransport::ServerStop() {
    for (auto& [id, link] : links_) link->ServerStop();
    active_ = false;
}

void SimServerTransport::ServerEarlyUpdate() {
    if (!active_) return;
    for (auto& [id, link] : links_) link->ServerEarlyUpdate();
}

// SimLink does nothing here, but the decorator around it may need the call.
void SimServerTransport::ServerLateUpdate() {
    if (!active_) return;
    for (auto& [id, link] : links_) link->ServerLateUpdate();
}

}  // namespace netdemo
