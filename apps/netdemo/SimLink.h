// The in-process network of `netdemo sim`: no sockets, engine time only.
//
// SimLink is one connection between the server and one client, both halves in memory: what one half sends,
// the other half's next early update hands over once it is due. The reliable channel (and the connect and
// disconnect events, which travel with it) arrives in order, each packet `latency` plus a seeded share of
// `jitter` seconds after it was sent but never before the one sent ahead of it; the unreliable channel is due
// at once, its faults (loss, duplication, reordering, its own delay) are the condition decorator's
// (net::LossyTransport) wrapped around the link. SimServerTransport is the server's one transport over all
// the links, by connection id, each link with a decorator (and a random source) of its own: what happens on
// one link does not depend on the order the server serves the others in. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/net/Transport.h"

namespace netdemo {

class SimLink final : public net::Transport {
  public:
    SimLink(int connectionId, double latency, double jitter, uint64_t seed);

    int connectionId() const { return connectionId_; }

    bool ServerStart() override { return true; }
    bool ServerActive() const override { return true; }
    uint16_t ServerPort() const override { return 0; }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerDisconnect(int connectionId) override;
    std::string ServerGetClientAddress(int connectionId) const override;
    void ServerStop() override;

    // Host and port are not used: a link reaches its server.
    bool ClientConnect(const std::string& host, uint16_t port) override;
    bool ClientConnected() const override { return clientKnows_ && open_; }
    bool ClientSend(int channel, std::span<const uint8_t> data) override;
    void ClientDisconnect() override;

    void ServerEarlyUpdate() override;
    void ServerLateUpdate() override {}
    void ClientEarlyUpdate() override;
    void ClientLateUpdate() override {}

  private:
    enum class Kind { Connected, Data, Disconnected };
    struct Item {
        double due;
        Kind kind;
        int channel;
        std::vector<uint8_t> data;
    };
    struct Direction {
        std::deque<Item> ordered;  // reliable data and events, due times never decreasing
        std::deque<Item> unordered;
    };
    void Push(Direction& d, Kind kind, int channel, std::span<const uint8_t> data);
    // Hands what is due to deliver, in order; once deliver returns false (a disconnect went over) the rest of
    // what was due is dropped.
    template <class Deliver>
    void Drain(Direction& d, const Deliver& deliver);

    int connectionId_;
    double latency_, jitter_;
    std::mt19937_64 rng_;
    bool open_ = false;         // between connect and either side's disconnect
    bool clientKnows_ = false;  // the client half has been told it is connected
    Direction toServer_, toClient_;
};

class SimServerTransport final : public net::Transport {
  public:
    // The connection id the next link gets (from 1).
    int NextConnectionId() const { return links_.empty() ? 1 : links_.rbegin()->first + 1; }
    // Adds a link for NextConnectionId() (a SimLink made with that id, with its decorator around it); the
    // returned transport is what the client's session connects through (owned here).
    net::Transport* AddLink(std::unique_ptr<net::Transport> link);

    bool ServerStart() override {
        active_ = true;
        return true;
    }
    bool ServerActive() const override { return active_; }
    uint16_t ServerPort() const override { return 0; }
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerDisconnect(int connectionId) override;
    std::string ServerGetClientAddress(int connectionId) const override;
    void ServerStop() override;

    bool ClientConnect(const std::string&, uint16_t) override { return false; }
    bool ClientConnected() const override { return false; }
    bool ClientSend(int, std::span<const uint8_t>) override { return false; }
    void ClientDisconnect() override {}

    void ServerEarlyUpdate() override;
    void ServerLateUpdate() override;
    void ClientEarlyUpdate() override {}
    void ClientLateUpdate() override {}

  private:
    bool active_ = false;
    std::map<int, std::unique_ptr<net::Transport>> links_;  // by connection id
};

}  // namespace netdemo
