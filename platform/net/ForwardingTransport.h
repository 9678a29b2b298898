// ForwardingTransport: the base of transport decorators. Every call goes on to the wrapped transport, so a
// decorator overrides only what it changes. Shutdown is the contract's default: it stops both halves through
// the decorator's own ClientDisconnect and ServerStop, which reach the wrapped transport.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/net/Transport.h"

namespace net {

// Passes calls, arguments and results unchanged to a single owned transport, which lives as long
// as the decorator. The wrapped pointer must not be null, since no method checks it before use. A
// decorator that overrides an update or a send has to call the wrapped one itself, or the
// transport below stops being driven at that point.
class ForwardingTransport : public Transport {
  public:
    explicit ForwardingTransport(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}

    Transport& inner() { return *inner_; }
    const Transport& inner() const { return *inner_; }

    // The callbacks end up in the wrapped transport, so its events reach the caller without
    // passing through the decorator. A decorator that has to see or change incoming events must
    // override this and hand down wrapping callbacks.
    void SetServerCallbacks(ServerCallbacks callbacks) override {
        inner_->SetServerCallbacks(std::move(callbacks));
    }
    void SetClientCallbacks(ClientCallbacks callbacks) override {
        inner_->SetClientCallbacks(std::move(callbacks));
    }

    bool ServerStart() override { return inner_->ServerStart(); }
    bool ServerActive() const override { return inner_->ServerActive(); }
    uint16_t ServerPort() const override { return inner_->ServerPort(); }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override {
        return inner_->ServerSend(connectionId, channel, data);
    }
    void ServerDisconnect(int connectionId) override { inner_->ServerDisconnect(connectionId); }
    // Forwarded explicitly although a transport may leave it out, as LoopbackTransport does:
    // without this line the base class's version would run and the wrapped transport's own abort
    // would not be reached. The same holds for the queued bytes and the round-trip times.
    void ServerAbort(int connectionId) override { inner_->ServerAbort(connectionId); }
    size_t ServerQueuedBytes(int connectionId) const override {
        return inner_->ServerQueuedBytes(connectionId);
    }
    double ServerRoundTripMs(int connectionId) const override {
        return inner_->ServerRoundTripMs(connectionId);
    }
    std::string ServerGetClientAddress(int connectionId) const override {
        return inner_->ServerGetClientAddress(connectionId);
    }
    void ServerStop() override { inner_->ServerStop(); }

    bool ClientConnect(const std::string& host, uint16_t port) override {
        return inner_->ClientConnect(host, port);
    }
    bool ClientConnected() const override { return inner_->ClientConnected(); }
    double ClientRoundTripMs() const override { return inner_->ClientRoundTripMs(); }
    bool ClientSend(int channel, std::span<const uint8_t> data) override {
        return inner_->ClientSend(channel, data);
    }
    void ClientDisconnect() override { inner_->ClientDisconnect(); }

    void ServerEarlyUpdate() override { inner_->ServerEarlyUpdate(); }
    void ServerLateUpdate() override { inner_->ServerLateUpdate(); }
    void ClientEarlyUpdate() override { inner_->ClientEarlyUpdate(); }
    void ClientLateUpdate() override { inner_->ClientLateUpdate(); }

  protected:
    std::unique_ptr<Transport> inner_;
};

}  // namespace net
