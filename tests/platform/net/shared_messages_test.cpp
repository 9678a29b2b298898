// Messages serialised once and queued on connections by index: what leaves is what sending each message on
// its own would have sent, in the order of the calls, and nothing of a round that ended.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/net/NetworkConnection.h"
#include "platform/net/PackageMessages.h"
#include "platform/net/SharedMessages.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using nettest::EchoMessage;

// Keeps every packet handed to it, by connection.
class PacketLog final : public net::Transport {
  public:
    // Each packet is stored as a vector of its own, copied out of the span, so a comparison sees
    // packet boundaries as well as bytes.
    std::map<int, std::vector<std::vector<uint8_t>>> packets;
    bool ServerStart() override { return true; }
    bool ServerActive() const override { return true; }
    uint16_t ServerPort() const override { return 1; }
    bool ServerSend(int id, int channel, std::span<const uint8_t> d) override {
        // A packet on another channel is refused and not logged, so a message that left unreliably
        // would show up as a missing packet.
        if (channel != net::Channels::Reliable) return false;
        packets[id].emplace_back(d.begin(), d.end());
        return true;
    }
    void ServerDisconnect(int) override {}
    std::string ServerGetClientAddress(int) const override { return ""; }
    void ServerStop() override {}
    bool ClientConnect(const std::string&, uint16_t) override { return false; }
    bool ClientConnected() const override { return false; }
    bool ClientSend(int, std::span<const uint8_t>) override { return false; }
    void ClientDisconnect() override {}
    void ServerEarlyUpdate() override {}
    void ServerLateUpdate() override {}
    void ClientEarlyUpdate() override {}
    void ClientLateUpdate() override {}
};

// Gives the bytes that both ways of sending start from: the message id, then the body.
std::vector<uint8_t> Encoded(const EchoMessage& m) {
    net::NetworkWriter w;
    net::Messages::Write(w, m);
    return w.ToVector();
}

// One step of a connection's frame: a message queued from the shared round, or sent on its own.
struct Step {
    // Read only for the viaShared connection in BothWays; the other connection sends every step
    // with SendBytes.
    bool shared;
    EchoMessage message;
};

// Runs the steps on one connection through the shared queue and on another with SendBytes only; returns
// the packets of both.
std::pair<std::vector<std::vector<uint8_t>>, std::vector<std::vector<uint8_t>>> BothWays(
    const std::vector<Step>& steps) {
    // The log and the round come before the connections so that they are destroyed after them; the
    // connections are given a pointer to the log.
    PacketLog log;
    net::SharedMessages round;
    net::NetworkConnectionToClient viaShared(1, "a", false, &log), alone(2, "b", false, &log);
    for (const Step& s : steps) {
        // This vector is gone at the end of each step, before Flush, so neither way of sending may
        // still refer to it afterwards.
        const std::vector<uint8_t> bytes = Encoded(s.message);
        if (s.shared)
            viaShared.QueueShared(round, round.Add(bytes));
        else
            viaShared.SendBytes(bytes, net::Channels::Reliable);
        alone.SendBytes(bytes, net::Channels::Reliable);
    }
    // Messages still waiting in a batch reach the log only now, so the packets and counters are
    // compared after both flushes.
    viaShared.Flush();
    alone.Flush();
    const uint16_t id = net::Messages::Id<EchoMessage>();
    const auto* a = viaShared.traffic().sent.Find(id);
    const auto* b = alone.traffic().sent.Find(id);
    // ASSERT macros need a function returning void, and this one returns the packets; hence an
    // EXPECT, with the if below keeping a null entry from being read.
    EXPECT_TRUE(a && b);
    if (a && b) {
        EXPECT_EQ(a->channels[0].messages, b->channels[0].messages);
        EXPECT_EQ(a->channels[0].bytes, b->channels[0].bytes);
    }
    EXPECT_EQ(viaShared.traffic().sent.messages, alone.traffic().sent.messages);
    EXPECT_EQ(viaShared.traffic().sent.packets, alone.traffic().sent.packets);
    return {log.packets[1], log.packets[2]};
}

TEST(NetSharedMessages, LeaveAsTheSameBytesInTheOrderOfTheCalls) {
    const std::string big(30000, 'x');  // three of them pass the reliable batch's limit
    struct Case {
        std::string name;
        std::vector<Step> steps;
        // Checked against the connection that only uses SendBytes; the shared one is held to it by
        // the comparison of the packets.
        size_t packets;
    };
    // In the last case messages 1 and 2 fill the first packet and the third no longer fits, so 3,
    // 4 and the short 5 make the second. The change from shared to sent alone and back thus falls
    // inside a packet that a shared message began.
    const std::vector<Case> cases = {
        {"shared only", {{true, {1, "a"}}, {true, {2, "bb"}}, {true, {3, std::nullopt}}}, 1},
        {"one sent alone between shared ones", {{true, {1, "a"}}, {false, {2, "own"}}, {true, {3, "c"}}}, 1},
        {"sent alone first", {{false, {1, "own"}}, {true, {2, "b"}}}, 1},
        {"past the batch limit",
         {{true, {1, big}}, {true, {2, big}}, {true, {3, big}}, {false, {4, big}}, {true, {5, "e"}}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [viaShared, alone] = BothWays(c.steps);
        EXPECT_EQ(alone.size(), c.packets);
        EXPECT_EQ(viaShared, alone);
    }
}

TEST(NetSharedMessages, QueuedOutOfOrderTwiceOrOfOtherTypesTheyLeaveAsSent) {
    PacketLog log;
    net::SharedMessages round;
    std::vector<std::vector<uint8_t>> messages = {Encoded({0, "a"}), Encoded({1, "bb"}), Encoded({2, "ccc"})};
    net::NetworkWriter other;
    net::Messages::Write(other, net::ObjectDestroyMessage{7});
    messages.push_back(other.ToVector());
    // The loop below uses i both as the round's index and as the position in messages, so the
    // messages must be added in exactly this order, with the first at index 0.
    for (const auto& m : messages) round.Add(m);
    net::NetworkConnectionToClient viaShared(1, "a", false, &log), alone(2, "b", false, &log);
    // The order steps backwards (2 then 0), repeats an index at once (1, 1), changes the type (3)
    // and returns to an index used earlier (0).
    for (uint32_t i : {2u, 0u, 1u, 1u, 3u, 0u}) {
        viaShared.QueueShared(round, i);
        alone.SendBytes(messages[i], net::Channels::Reliable);
    }
    viaShared.Flush();
    alone.Flush();
    // Rules out that the comparison below passes on two empty logs, and shows that all six
    // messages fit in one batch.
    ASSERT_EQ(log.packets[2].size(), 1u);
    EXPECT_EQ(log.packets[1], log.packets[2]);
    // The counts must follow the type of each queued message: five EchoMessages, with index 0 and
    // 1 twice each, and one ObjectDestroyMessage.
    for (uint16_t id : {net::Messages::Id<EchoMessage>(), net::Messages::Id<net::ObjectDestroyMessage>()}) {
        const auto* a = viaShared.traffic().sent.Find(id);
        const auto* b = alone.traffic().sent.Find(id);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->channels[0].messages, b->channels[0].messages);
        EXPECT_EQ(a->channels[0].bytes, b->channels[0].bytes);
    }
}

TEST(NetSharedMessages, NothingOfAnEndedRoundLeaves) {
    PacketLog log;
    net::SharedMessages round;
    net::NetworkConnectionToClient stale(1, "a", false, &log);
    const uint32_t first = round.Add(Encoded({1, "old"}));
    stale.QueueShared(round, first);
    round.Clear();  // a new round: the index means another message now, or nothing
    // Without this message the round would be empty, and a stale index could find nothing; with
    // it, a connection that did not notice the new round could send "new" in place of "old".
    round.Add(Encoded({2, "new"}));
    stale.Flush();
    EXPECT_TRUE(log.packets[1].empty());
    // A dropped message must not be counted as sent either.
    EXPECT_EQ(stale.traffic().sent.messages, 0u);
}

}  // namespace
