/*
 * Carries messages over ENet for a server with many peers, a client with one, or both at once.
 * Early updates service the hosts and turn ENet events into callbacks; sends in between only queue
 * packets, and late updates flush them when something was handed over. The server's peers_ map
 * ties connection ids to ENet peers, and each ENet peer carries its id back in its data field.
 * Packets sent by the server also point into that map for the queued-byte count, so an entry has
 * to outlive its packets.
 */
#include "platform/net/EnetTransport.h"

#include <enet/enet.h>

#include <mutex>
#include <vector>

#include "platform/engine/Log.h"

namespace net {

namespace {
// ENet channel 0 carries Channels::Reliable and channel 1 everything else; server and client hosts
// are both created with this count.
constexpr size_t kChannelCount = 2;

void EnsureEnet() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0) eng::Log::Error("ENet could not be initialised");
    });
}

std::string AddressText(const ENetAddress& a) {
    char host[64] = {0};
    if (enet_address_get_host_ip(&a, host, sizeof host) != 0) return "?";
    return std::string(host) + ":" + std::to_string(a.port);
}

ENetPacket* MakePacket(int channel, std::span<const uint8_t> data) {
    // Without the fragment flag ENet would send an unreliable packet too big for one datagram as
    // reliable fragments. The packet gets its own copy of data, so the caller may reuse its buffer
    // afterwards.
    enet_uint32 flags =
        channel == Channels::Reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    return enet_packet_create(data.data(), data.size(), flags);
}

// A sent packet's bytes leave its connection's count when ENet frees the packet.
void ForgetQueued(ENetPacket* packet) {
    if (auto* count = static_cast<size_t*>(packet->userData)) *count -= packet->dataLength;
}

int PeerId(ENetPeer* peer) {
    return static_cast<int>(reinterpret_cast<intptr_t>(peer->data));
}

EnetWireCounts WireCounts(const ENetHost* host) {
    EnetWireCounts c;
    if (!host) return c;
    c.datagramsSent = host->totalSentPackets;
    c.bytesSent = host->totalSentData;
    c.datagramsReceived = host->totalReceivedPackets;
    c.bytesReceived = host->totalReceivedData;
    for (size_t i = 0; i < host->peerCount; ++i) c.resent += host->peers[i].packetsLost;
    return c;
}
}  // namespace

EnetTransport::EnetTransport(EnetSettings settings) : settings_(std::move(settings)) {
    EnsureEnet();
}

EnetTransport::~EnetTransport() {
    ClientDisconnect();
    ServerStop();
}

bool EnetTransport::ServerStart() {
    if (server_host_) return true;
    ENetAddress address{};
    // A numeric address is tried first, a host name second; ENet returns 0 on success, so this
    // step fails only when both are refused.
    if (enet_address_set_host_ip(&address, settings_.bindAddress.c_str()) != 0 &&
        enet_address_set_host(&address, settings_.bindAddress.c_str()) != 0) {
        eng::Log::Error("ENet server: bad bind address " + settings_.bindAddress);
        return false;
    }
    address.port = settings_.port;
    // Clamped to 1..4095, the most peers ENet allows per host: 0 becomes 1 and 5000 becomes 4095.
    int peers = settings_.maxConnections < 1
                    ? 1
                    : (settings_.maxConnections > 4095 ? 4095 : settings_.maxConnections);
    server_host_ = enet_host_create(&address, static_cast<size_t>(peers), kChannelCount, 0, 0);
    if (!server_host_) {
        eng::Log::Error("ENet server: cannot listen on " + settings_.bindAddress + ":" +
                        std::to_string(settings_.port));
        return false;
    }
    ENetAddress bound{};
    enet_socket_get_address(server_host_->socket, &bound);
    bound_port_ = bound.port;
    return true;
}

bool EnetTransport::ServerSend(int connectionId, int channel, std::span<const uint8_t> data) {
    auto it = peers_.find(connectionId);
    if (it == peers_.end()) return false;
    ENetPacket* packet = MakePacket(channel, data);
    if (!packet) return false;
    // ENet owns the packet only when this returns 0; after a refusal it has to be destroyed here.
    if (enet_peer_send(it->second.peer, channel == Channels::Reliable ? 0 : 1, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    // Counted only once accepted: 100 and 50 bytes make 150 until ENet frees one of the packets, a
    // reliable one after its acknowledgement. The packet points at this count, so entries of
    // peers_ must not move.
    it->second.queued += packet->dataLength;
    packet->userData = &it->second.queued;
    packet->freeCallback = ForgetQueued;
    server_unflushed_ = true;
    return true;
}

size_t EnetTransport::ServerQueuedBytes(int connectionId) const {
    auto it = peers_.find(connectionId);
    return it == peers_.end() ? 0 : it->second.queued;
}

void EnetTransport::ServerAbort(int connectionId) {
    auto it = peers_.find(connectionId);
    if (it == peers_.end()) return;
    ENetPeer* peer = it->second.peer;
    peer->data = nullptr;
    // Tells the peer once, unreliably, and resets it: its queued packets are freed here.
    enet_peer_disconnect_now(peer, 0);
    // Erased only after the queued packets are gone, since ForgetQueued writes to this entry's
    // count.
    peers_.erase(it);
    // The immediate disconnect raises no DISCONNECT event, so the id waits here for the next
    // ServerEarlyUpdate to report it; the caller does not get the callback from inside this call.
    aborted_.push_back(connectionId);
}

void EnetTransport::ServerDisconnect(int connectionId) {
    auto it = peers_.find(connectionId);
    if (it == peers_.end()) return;
    // Sends what is queued, then the disconnect; the peer's DISCONNECT event reports the end.
    enet_peer_disconnect_later(it->second.peer, 0);
    server_unflushed_ = true;
}

// ENet's mean round-trip time of the reliable packets the peer acknowledged.
double EnetTransport::ServerRoundTripMs(int connectionId) const {
    auto it = peers_.find(connectionId);
    return it == peers_.end() ? -1 : static_cast<double>(it->second.peer->roundTripTime);
}

double EnetTransport::ClientRoundTripMs() const {
    // Before the connection is made the peer holds only ENet's preset round-trip time, so -1 is
    // returned instead.
    return client_connected_ && client_peer_ ? static_cast<double>(client_peer_->roundTripTime) : -1;
}

std::string EnetTransport::ServerGetClientAddress(int connectionId) const {
    auto it = peers_.find(connectionId);
    return it == peers_.end() ? std::string() : AddressText(it->second.peer->address);
}

EnetWireCounts EnetTransport::ServerWireCounts() const {
    return WireCounts(server_host_);
}

EnetWireCounts EnetTransport::ClientWireCounts() const {
    return WireCounts(client_host_);
}

void EnetTransport::ServerStop() {
    if (!server_host_) return;
    // Peers are told, but onDisconnected is not called for them, nor for ids still waiting in
    // aborted_.
    for (auto& [id, p] : peers_) enet_peer_disconnect_now(p.peer, 0);
    enet_host_flush(server_host_);
    enet_host_destroy(server_host_);
    server_host_ = nullptr;
    // Cleared after the host is gone: freeing the last packets still writes to the counts in these
    // entries.
    peers_.clear();
    aborted_.clear();
    bound_port_ = 0;
}

void EnetTransport::ServerEarlyUpdate() {
    if (!server_host_) return;
    std::vector<int> aborted;
    // Swapped out first, so a ServerAbort made inside a callback is reported in the next update
    // and does not change the list being walked.
    aborted.swap(aborted_);
    for (int id : aborted) Call(server_.onDisconnected, id);
    // A callback may call ServerStop, hence server_host_ is checked before each service call.
    // Events over the limit stay with ENet: with a limit of 100, 250 waiting events take three
    // updates.
    ENetEvent ev;
    // enet_host_service with timeout 0 never waits; the count bounds a frame under a flood.
    for (int n = 0;
         n < settings_.maxEventsPerUpdate && server_host_ && enet_host_service(server_host_, &ev, 0) > 0;
         ++n) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                int id = next_connection_id_++;
                ev.peer->data = reinterpret_cast<void*>(static_cast<intptr_t>(id));
                enet_peer_timeout(ev.peer, 0, settings_.timeoutMinMs, settings_.timeoutMaxMs);
                peers_[id] = Peer{ev.peer, 0};
                Call(server_.onConnected, id);
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                int id = PeerId(ev.peer);
                ENetPacket* packet = ev.packet;
                if (peers_.count(id))
                    Call(server_.onData, id, std::span<const uint8_t>(packet->data, packet->dataLength),
                         ev.channelID == 0 ? Channels::Reliable : Channels::Unreliable);
                // A received packet belongs to this code, so it outlives a ServerStop made in the
                // callback; the span handed out is valid only until here.
                enet_packet_destroy(packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                int id = PeerId(ev.peer);
                ev.peer->data = nullptr;
                // ENet has reset the peer and freed its packets.
                if (peers_.erase(id)) Call(server_.onDisconnected, id);
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void EnetTransport::ServerLateUpdate() {
    // Each service call sends what is queued (acknowledgements included) before it returns: a flush with
    // nothing handed over since would only read the clock and walk every peer slot.
    if (server_host_ && server_unflushed_) enet_host_flush(server_host_);
    server_unflushed_ = false;
}

bool EnetTransport::ClientConnect(const std::string& host, uint16_t port) {
    // Any earlier connection is closed first, without a callback. A true result means only that
    // the attempt began; its outcome comes later from ClientEarlyUpdate.
    ClientDisconnect();
    ENetAddress address{};
    if (enet_address_set_host(&address, host.c_str()) != 0) {
        eng::Log::Error("ENet client: cannot resolve " + host);
        return false;
    }
    address.port = port;
    client_host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!client_host_) {
        eng::Log::Error("ENet client: cannot create a socket");
        return false;
    }
    client_peer_ = enet_host_connect(client_host_, &address, kChannelCount, 0);
    if (!client_peer_) {
        enet_host_destroy(client_host_);
        client_host_ = nullptr;
        eng::Log::Error("ENet client: cannot connect to " + host + ":" + std::to_string(port));
        return false;
    }
    enet_peer_timeout(client_peer_, 0, settings_.timeoutMinMs, settings_.timeoutMaxMs);
    client_target_ = host + ":" + std::to_string(port);
    client_deadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.connectTimeoutMs);
    return true;
}

bool EnetTransport::ClientSend(int channel, std::span<const uint8_t> data) {
    if (!client_connected_ || !client_peer_) return false;
    ENetPacket* packet = MakePacket(channel, data);
    if (!packet) return false;
    if (enet_peer_send(client_peer_, channel == Channels::Reliable ? 0 : 1, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    client_unflushed_ = true;
    return true;
}

void EnetTransport::ClientDisconnect() {
    if (!client_host_) return;
    if (client_peer_) {
        // This raises no event, so a disconnect asked for here does not reach onDisconnected.
        enet_peer_disconnect_now(client_peer_, 0);
        enet_host_flush(client_host_);
    }
    enet_host_destroy(client_host_);
    client_host_ = nullptr;
    client_peer_ = nullptr;
    client_connected_ = false;
}

void EnetTransport::ClientEarlyUpdate() {
    if (!client_host_) return;
    // Checked before servicing, so an answer not yet read by the deadline comes too late. The host
    // and peer are cleared before the callbacks, which therefore see no connection.
    if (!client_connected_ && std::chrono::steady_clock::now() >= client_deadline_) {
        // The attempt ends here rather than after ENet's peer time-out (up to timeoutMaxMs).
        enet_peer_reset(client_peer_);
        client_peer_ = nullptr;
        enet_host_destroy(client_host_);
        client_host_ = nullptr;
        Call(client_.onError, "could not connect to " + client_target_ + ": no answer within " +
                                  std::to_string(settings_.connectTimeoutMs) +
                                  " ms (nothing listens there, or it refused or lost the attempt)");
        Call(client_.onDisconnected);
        return;
    }
    ENetEvent ev;
    for (int n = 0;
         n < settings_.maxEventsPerUpdate && client_host_ && enet_host_service(client_host_, &ev, 0) > 0;
         ++n) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                client_connected_ = true;
                Call(client_.onConnected);
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                ENetPacket* packet = ev.packet;
                Call(client_.onData, std::span<const uint8_t>(packet->data, packet->dataLength),
                     ev.channelID == 0 ? Channels::Reliable : Channels::Unreliable);
                enet_packet_destroy(packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                client_connected_ = false;
                client_peer_ = nullptr;
                // The host is destroyed after the callback returns, outside the service loop.
                ENetHost* host = client_host_;
                // Cleared before the callback, so a ClientConnect made there builds a new host and
                // cannot destroy this one; the return leaves that new host for the next update.
                client_host_ = nullptr;
                Call(client_.onDisconnected);
                enet_host_destroy(host);
                return;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void EnetTransport::ClientLateUpdate() {
    // Flushes only if ClientSend queued something since the last late update.
    if (client_host_ && client_unflushed_) enet_host_flush(client_host_);
    client_unflushed_ = false;
}

}  // namespace net
