// EnetTransport: the transport over ENet (UDP).
//
// Channel 0 maps to ENet channel 0 with reliable, ordered packets; channel 1 to ENet channel 1 with
// unreliable (sequenced) packets, fragments unreliable too. The server binds `bindAddress` (default
// 127.0.0.1; "0.0.0.0" listens on every interface) at `port` (0: an ephemeral port, see ServerPort()).
// A client connects by host name or address and port. Peer time-outs are settings, so tests and games can
// notice a vanished peer quickly. Connection ids count from 1 and are not reused while the server runs.
// ServerQueuedBytes counts the bytes of a connection's packets that ENet has not yet sent or, when reliable,
// had acknowledged; ServerAbort resets the peer at once (its slot and queue are free right away).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/Transport.h"

struct _ENetHost;
struct _ENetPeer;

namespace net {

struct EnetSettings {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 7777;
    // Connections the server accepts at once (ENet allows at most 4095).
    int maxConnections = 1024;
    // A peer that has not acknowledged within these bounds is dropped (milliseconds; ENet's own rule).
    uint32_t timeoutMinMs = 5000;
    uint32_t timeoutMaxMs = 30000;
    // A client's connect attempt that has no answer within this ends in onError, then onDisconnected
    // (UDP gives no refusal to wait for: a port where nothing listens looks the same as a lost answer).
    uint32_t connectTimeoutMs = 5000;
    // Events handled per update at most; the rest wait for the next frame, so a flood cannot hold a frame.
    int maxEventsPerUpdate = 10000;
};

// What an ENet host (the server's, or the client's) put on and took off the wire since it started: datagrams
// (UDP packets, ENet's protocol headers and acknowledgements included) and their bytes, and the reliable
// commands it sent again because their acknowledgement was late (ENet's count over its current loss interval
// of 10 s).
struct EnetWireCounts {
    uint64_t datagramsSent = 0, bytesSent = 0;
    uint64_t datagramsReceived = 0, bytesReceived = 0;
    uint64_t resent = 0;
};

class EnetTransport final : public Transport {
  public:
    explicit EnetTransport(EnetSettings settings = {});
    ~EnetTransport() override;

    EnetSettings& settings() { return settings_; }

    bool ServerStart() override;
    bool ServerActive() const override { return server_host_ != nullptr; }
    uint16_t ServerPort() const override { return bound_port_; }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerDisconnect(int connectionId) override;
    void ServerAbort(int connectionId) override;
    size_t ServerQueuedBytes(int connectionId) const override;
    std::string ServerGetClientAddress(int connectionId) const override;
    double ServerRoundTripMs(int connectionId) const override;
    void ServerStop() override;
    EnetWireCounts ServerWireCounts() const;

    bool ClientConnect(const std::string& host, uint16_t port) override;
    bool ClientConnected() const override { return client_connected_; }
    double ClientRoundTripMs() const override;
    bool ClientSend(int channel, std::span<const uint8_t> data) override;
    EnetWireCounts ClientWireCounts() const;
    void ClientDisconnect() override;

    void ServerEarlyUpdate() override;
    void ServerLateUpdate() override;
    void ClientEarlyUpdate() override;
    void ClientLateUpdate() override;

  private:
    EnetSettings settings_;
    _ENetHost* server_host_ = nullptr;
    uint16_t bound_port_ = 0;
    int next_connection_id_ = 1;
    struct Peer {
        _ENetPeer* peer = nullptr;
        // Bytes of the packets sent to the connection that ENet still holds; a packet's free callback takes
        // its size off (an element of the map keeps its address while packets point to it).
        size_t queued = 0;
    };
    std::unordered_map<int, Peer> peers_;
    // Something was handed to ENet since the last flush (the late updates flush only then).
    bool server_unflushed_ = false;
    bool client_unflushed_ = false;
    // Connections ended by ServerAbort, reported as disconnected at the next update.
    std::vector<int> aborted_;
    _ENetHost* client_host_ = nullptr;
    _ENetPeer* client_peer_ = nullptr;
    bool client_connected_ = false;
    std::string client_target_;
    std::chrono::steady_clock::time_point client_deadline_{};
};

}  // namespace net
