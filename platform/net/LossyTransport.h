// LossyTransport: a decorator that makes the unreliable channel of another transport misbehave.
//
// Every packet sent on Channels::Unreliable (by either half) may be dropped (`loss`), sent twice
// (`duplication`), held back behind the next packet (`reordering`) and delayed by `latency` plus a random
// share of `jitter` seconds; delayed packets leave in order of their due time, so jitter reorders too. The
// reliable channel passes through untouched (its guarantees are the inner transport's). Randomness comes
// from a seeded generator: the same seed and the same sends give the same faults. Time is engine time unless
// a clock is set. Probabilities are in [0, 1].
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/net/ForwardingTransport.h"

namespace net {

struct LossSettings {
    double loss = 0;         // probability that a packet is dropped
    double duplication = 0;  // probability that a packet is sent twice
    double reordering = 0;   // probability that a packet is held back behind the next one
    double latency = 0;      // seconds added to every packet
    double jitter = 0;       // up to this many seconds more, uniformly drawn
    uint64_t seed = 1;
};

class LossyTransport final : public ForwardingTransport {
  public:
    LossyTransport(std::unique_ptr<Transport> inner, LossSettings settings);

    void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Counters of what was done to unreliable packets.
    struct Stats {
        uint64_t sent = 0, dropped = 0, duplicated = 0, reordered = 0, delayed = 0;
    };
    const Stats& stats() const { return stats_; }

    // The unreliable channel's sends are decided here; held packets leave in the late updates; stopping a
    // half drops what it still holds.
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    void ServerStop() override;
    bool ClientSend(int channel, std::span<const uint8_t> data) override;
    void ClientDisconnect() override;
    void ServerLateUpdate() override;
    void ClientLateUpdate() override;

  private:
    struct Held {
        double due;
        uint64_t order;
        bool toServer;  // sent by the client half
        int connectionId;
        std::vector<uint8_t> data;
    };
    bool Decide(bool toServer, int connectionId, std::span<const uint8_t> data);
    void Release(bool toServer, bool all);
    double Now() const;

    LossSettings settings_;
    std::mt19937_64 rng_;
    std::function<double()> clock_;
    std::vector<Held> held_;
    uint64_t order_ = 0;
    Stats stats_;
};

}  // namespace net
