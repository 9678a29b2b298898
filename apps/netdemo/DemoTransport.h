// CountingTransport: a decorator that counts, per connection and per message type, the bytes and messages
// that the package hands to the transport (sent) and that the transport hands to the package (received).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/net/Transport.h"

namespace netdemo {

struct Tally {
    uint64_t bytes = 0, messages = 0;
};
struct DirectionStats {
    Tally total;
    // type name -> [reliable, unreliable]
    std::map<std::string, std::array<Tally, 2>> byType;
};
struct ConnectionStats {
    std::string address;
    DirectionStats sent, received;
};

class CountingTransport final : public net::Transport {
  public:
    explicit CountingTransport(std::unique_ptr<net::Transport> inner, std::string clientAddress = {});
    // Connection id -> counts; a client's one connection is id 0.
    const std::map<int, ConnectionStats>& stats() const { return stats_; }

    void SetServerCallbacks(net::ServerCallbacks callbacks) override;
    void SetClientCallbacks(net::ClientCallbacks callbacks) override;
    bool ServerStart() override { return inner_->ServerStart(); }
    bool ServerActive() const override { return inner_->ServerActive(); }
    uint16_t ServerPort() const override { return inner_->ServerPort(); }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerDisconnect(int connectionId) override { inner_->ServerDisconnect(connectionId); }
    void ServerAbort(int connectionId) override { inner_->ServerAbort(connectionId); }
    size_t ServerQueuedBytes(int connectionId) const override {
        return inner_->ServerQueuedBytes(connectionId);
    }
    std::string ServerGetClientAddress(int connectionId) const override {
        return inner_->ServerGetClientAddress(connectionId);
    }
    double ServerRoundTripMs(int connectionId) const override {
        return inner_->ServerRoundTripMs(connectionId);
    }
    void ServerStop() override { inner_->ServerStop(); }
    bool ClientConnect(const std::string& host, uint16_t port) override {
        return inner_->ClientConnect(host, port);
    }
    bool ClientConnected() const override { return inner_->ClientConnected(); }
    double ClientRoundTripMs() const override { return inner_->ClientRoundTripMs(); }
    bool ClientSend(int channel, std::span<const uint8_t> data) override;
    void ClientDisconnect() override { inner_->ClientDisconnect(); }
    void ServerEarlyUpdate() override { inner_->ServerEarlyUpdate(); }
    void ServerLateUpdate() override { inner_->ServerLateUpdate(); }
    void ClientEarlyUpdate() override { inner_->ClientEarlyUpdate(); }
    void ClientLateUpdate() override { inner_->ClientLateUpdate(); }
    void Shutdown() override { inner_->Shutdown(); }

  private:
    ConnectionStats& Conn(int id);
    static void Count(DirectionStats& d, std::span<const uint8_t> packet, int channel);
    std::unique_ptr<net::Transport> inner_;
    std::string clientAddress_;
    std::map<int, ConnectionStats> stats_;
};

}  // namespace netdemo
