// LoopbackTransport: server and client halves of one object joined in memory, for the host's own client.
//
// The server half has at most one connection, id 0 (the local connection), made by ClientConnect on the
// same object (host and port are ignored). Sends are copied into a queue and delivered by the receiving
// half's next EarlyUpdate, in order, on both channels (nothing is lost). Connect and disconnect are
// reported the same way, so the host's client goes through the same steps as a remote one.
#pragma once

#include <deque>
#include <vector>

#include "platform/net/Transport.h"

namespace net {

class LoopbackTransport final : public Transport {
  public:
    static constexpr int kLocalConnectionId = 0;

    bool ServerStart() override {
        active_ = true;
        return true;
    }
    bool ServerActive() const override { return active_; }
    uint16_t ServerPort() const override { return 0; }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerDisconnect(int connectionId) override;
    std::string ServerGetClientAddress(int connectionId) const override {
        return connectionId == kLocalConnectionId && connected_ ? "local" : "";
    }
    void ServerStop() override;

    bool ClientConnect(const std::string& host, uint16_t port) override;
    bool ClientConnected() const override { return connected_ && client_knows_; }
    bool ClientSend(int channel, std::span<const uint8_t> data) override;
    void ClientDisconnect() override;

    void ServerEarlyUpdate() override;
    void ServerLateUpdate() override {}
    void ClientEarlyUpdate() override;
    void ClientLateUpdate() override {}

  private:
    enum class Kind { Connected, Data, Disconnected };
    struct Item {
        Kind kind;
        int channel;
        std::vector<uint8_t> data;
    };
    bool active_ = false;
    bool connected_ = false;
    bool client_knows_ = false;
    std::deque<Item> to_server_;
    std::deque<Item> to_client_;
};

}  // namespace net
