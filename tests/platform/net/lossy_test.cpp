// The loss decorator, over a recording transport and a clock of its own.
#include <gtest/gtest.h>

#include "platform/net/LossyTransport.h"

namespace {

// Records what reaches it, in order.
class Recorder final : public net::Transport {
  public:
    // Borrowed, not owned: Deliver declares the log before the transport that holds this recorder,
    // so the log outlives it.
    std::vector<std::pair<int, uint8_t>>* log;  // (channel, first byte)
    explicit Recorder(std::vector<std::pair<int, uint8_t>>* l) : log(l) {}
    bool ServerStart() override { return true; }
    bool ServerActive() const override { return true; }
    uint16_t ServerPort() const override { return 1; }
    // Reads d[0] unchecked, so a payload needs at least one byte. ClientSend forwards here too,
    // which puts both directions in the same log.
    bool ServerSend(int, int channel, std::span<const uint8_t> d) override {
        log->push_back({channel, d[0]});
        return true;
    }
    void ServerDisconnect(int) override {}
    std::string ServerGetClientAddress(int) const override { return ""; }
    void ServerStop() override {}
    bool ClientConnect(const std::string&, uint16_t) override { return true; }
    bool ClientConnected() const override { return true; }
    bool ClientSend(int channel, std::span<const uint8_t> d) override { return ServerSend(0, channel, d); }
    void ClientDisconnect() override {}
    void ServerEarlyUpdate() override {}
    void ServerLateUpdate() override {}
    void ClientEarlyUpdate() override {}
    void ClientLateUpdate() override {}
};

// Sends 0..n-1 on both channels over `frames` frames of 10 ms, then lets everything due arrive.
std::vector<std::pair<int, uint8_t>> Deliver(net::LossSettings s, int n, bool fromClient) {
    std::vector<std::pair<int, uint8_t>> log;
    double now = 0;
    net::LossyTransport t(std::make_unique<Recorder>(&log), s);
    // The lambda reads now by reference, so advancing the variable is what moves the transport's
    // time and the test need not sleep.
    t.SetClock([&] { return now; });
    for (int i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(i);
        // The same byte goes out on channel 0 and then channel 1, so the two channels can be
        // compared against one sequence.
        for (int channel : {0, 1}) {
            if (fromClient)
                t.ClientSend(channel, {&b, 1});
            else
                t.ServerSend(1, channel, {&b, 1});
        }
        fromClient ? t.ClientLateUpdate() : t.ServerLateUpdate();
        now += 0.01;
    }
    // Ten seconds exceed the largest delays in the cases, 0.05 s of latency and 0.2 s of jitter,
    // so this last update releases what is still held.
    now += 10;
    fromClient ? t.ClientLateUpdate() : t.ServerLateUpdate();
    return log;
}

std::vector<uint8_t> Channel(const std::vector<std::pair<int, uint8_t>>& log, int channel) {
    std::vector<uint8_t> out;
    for (auto& [c, b] : log)
        if (c == channel) out.push_back(b);
    return out;
}

TEST(NetLossy, FaultsHitOnlyTheUnreliableChannelAndFollowTheSeed) {
    std::vector<uint8_t> all;
    for (int i = 0; i < 100; ++i) all.push_back(static_cast<uint8_t>(i));
    struct Case {
        const char* what;
        net::LossSettings settings;
        // Bounds on arrivals out of 100 sends. With 0.3 loss and 0.2 duplication about 100 * 0.7 *
        // 1.2 = 84 are expected, so 40 to 130 leaves room for the random draw.
        size_t minUnreliable, maxUnreliable;
        bool inOrder;
    };
    const Case cases[] = {
        {"clean", {}, 100, 100, true},
        {"all lost", {1.0, 0, 0, 0, 0, 1}, 0, 0, true},
        {"all doubled", {0, 1.0, 0, 0, 0, 1}, 200, 200, true},
        {"latency keeps order", {0, 0, 0, 0.05, 0, 1}, 100, 100, true},
        {"jitter reorders", {0, 0, 0, 0.0, 0.2, 1}, 100, 100, false},
        {"some of everything", {0.3, 0.2, 0.2, 0.02, 0.05, 9}, 40, 130, false},
    };
    for (const Case& c : cases)
        for (bool fromClient : {false, true}) {
            auto log = Deliver(c.settings, 100, fromClient);
            EXPECT_EQ(Channel(log, 0), all) << c.what << ": the reliable channel is untouched";
            auto u = Channel(log, 1);
            EXPECT_GE(u.size(), c.minUnreliable) << c.what;
            EXPECT_LE(u.size(), c.maxUnreliable) << c.what;
            std::vector<uint8_t> sorted = u;
            // Bytes run from 0 to 99 without wrapping, so sorted order is send order. Doubles such
            // as 0, 0, 1, 1 still count as in order, and so does an empty list.
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(u == sorted, c.inOrder) << c.what;
            EXPECT_EQ(Deliver(c.settings, 100, fromClient), log) << c.what << ": same seed, same faults";
        }
    // Equal to cases[5] except for the seed, 10 instead of 9, so that entry must stay the mixed
    // case.
    net::LossSettings other{0.3, 0.2, 0.2, 0.02, 0.05, 10};
    EXPECT_NE(Deliver(other, 100, false), Deliver(cases[5].settings, 100, false));
}

}  // namespace
