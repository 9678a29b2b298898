// Traffic counters: what each side of a loopback ENet connection counts sent and received, by type and
// channel, and what a snapshot keeps of a connection after it closed.
#include <gtest/gtest.h>

#include "platform/net/Traffic.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using nettest::EchoMessage;

class NetTraffic : public nettest::NetTest {};

std::vector<uint8_t> Encoded(const EchoMessage& m) {
    net::NetworkWriter w;
    net::Messages::Write(w, m);
    return w.ToVector();
}

const net::TrafficEntry* FindEntry(const std::vector<net::TrafficEntry>& all, uint64_t serial) {
    for (const auto& e : all)
        if (e.serial == serial) return &e;
    return nullptr;
}

TEST_F(NetTraffic, BothSidesCountEachMessageByTypeAndChannel) {
    uint16_t port = StartEchoServer(false);
    net::EnetTransport transport{nettest::FastEnet()};
    net::ClientSession session;
    int echoes = 0;
    session.RegisterHandler<EchoMessage>([&](EchoMessage&) { ++echoes; });
    ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return session.isConnected() && net::NetworkServer::connections().size() == 1; }));

    // Reliable messages of different sizes, and unreliable ones that the echo sends back reliably.
    const std::vector<EchoMessage> reliable = {{1, "a"}, {2, std::string(300, 'b')}, {3, std::nullopt}};
    const std::vector<EchoMessage> unreliable = {{4, "cc"}, {5, "ddd"}};
    uint64_t reliableBytes = 0, unreliableBytes = 0;
    for (const auto& m : reliable) {
        ASSERT_TRUE(session.Send(m));
        reliableBytes += Encoded(m).size();
    }
    for (const auto& m : unreliable) {
        ASSERT_TRUE(session.Send(m, net::Channels::Unreliable));
        unreliableBytes += Encoded(m).size();
    }
    // Loopback loses nothing in practice; the unreliable ones are sent once more if one went missing.
    ASSERT_TRUE(Pump([&] { return echoes == 5; }));

    const uint16_t id = net::Messages::Id<EchoMessage>();
    const auto& client = session.connection()->traffic();
    const auto* sent = client.sent.Find(id);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->channels[0].messages, 3u);
    EXPECT_EQ(sent->channels[0].bytes, reliableBytes);
    EXPECT_EQ(sent->channels[1].messages, 2u);
    EXPECT_EQ(sent->channels[1].bytes, unreliableBytes);
    const auto* back = client.received.Find(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channels[0].messages, 5u);  // the echo answers on the reliable channel
    EXPECT_EQ(back->channels[0].bytes, reliableBytes + unreliableBytes);

    auto& conn = *net::NetworkServer::connections().begin()->second;
    const auto& server = conn.traffic();
    const auto* got = server.received.Find(id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->channels[0].bytes, reliableBytes);
    EXPECT_EQ(got->channels[1].bytes, unreliableBytes);
    // What one side sent is what the other received, packets and framing included.
    EXPECT_EQ(server.received.bytes, client.sent.bytes);
    EXPECT_EQ(server.received.packets, client.sent.packets);
    EXPECT_EQ(server.received.messages, client.sent.messages);
    EXPECT_EQ(client.received.bytes, server.sent.bytes);
    EXPECT_GT(client.sent.bytes, reliableBytes + unreliableBytes);  // the length prefixes
    EXPECT_GE(client.sent.packets, 2u);                             // one per channel at least

    // The snapshot lists both ends with the counts the connections hold.
    auto all = net::TrafficSnapshot();
    const auto* serverEntry = FindEntry(all, conn.trafficSerial());
    const auto* clientEntry = FindEntry(all, session.connection()->trafficSerial());
    ASSERT_NE(serverEntry, nullptr);
    ASSERT_NE(clientEntry, nullptr);
    EXPECT_EQ(serverEntry->side, net::TrafficSide::Server);
    EXPECT_EQ(serverEntry->connectionId, conn.connectionId());
    EXPECT_EQ(serverEntry->address, conn.address());
    EXPECT_TRUE(serverEntry->open);
    EXPECT_EQ(clientEntry->side, net::TrafficSide::Client);
    EXPECT_TRUE(clientEntry->open);
    EXPECT_EQ(clientEntry->traffic.sent.bytes, client.sent.bytes);
}

TEST_F(NetTraffic, ClosedConnectionsKeepTheirCountsUpToABound) {
    uint16_t port = StartEchoServer(false);
    uint64_t firstSerial = 0, firstBytes = 0;
    std::string firstAddress;
    // More connections than are kept after closing; each says something, then leaves.
    for (size_t i = 0; i < net::TrafficRecord::kClosedKept + 2; ++i) {
        net::EnetTransport transport{nettest::FastEnet()};
        net::ClientSession session;
        bool echoed = false;
        session.RegisterHandler<EchoMessage>([&](EchoMessage&) { echoed = true; });
        ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", port));
        ASSERT_TRUE(Pump([&] { return session.isConnected(); }));
        ASSERT_TRUE(session.Send(EchoMessage{static_cast<uint32_t>(i), "hi"}));
        ASSERT_TRUE(Pump([&] { return echoed; }));
        ASSERT_EQ(net::NetworkServer::connections().size(), 1u);
        auto& conn = *net::NetworkServer::connections().begin()->second;
        if (i == 0) {
            firstSerial = conn.trafficSerial();
            firstAddress = conn.address();
            firstBytes = conn.traffic().received.bytes;
        }
        session.Disconnect();
        ASSERT_TRUE(Pump([&] { return net::NetworkServer::connections().empty(); }));
        if (i == 0) {
            auto all = net::TrafficSnapshot();
            const auto* e = FindEntry(all, firstSerial);
            ASSERT_NE(e, nullptr);
            EXPECT_FALSE(e->open);
            EXPECT_EQ(e->address, firstAddress);
            EXPECT_EQ(e->traffic.received.bytes, firstBytes);
            EXPECT_GT(firstBytes, 0u);
        }
    }
    auto all = net::TrafficSnapshot();
    EXPECT_EQ(all.size(), net::TrafficRecord::kClosedKept);
    EXPECT_EQ(FindEntry(all, firstSerial), nullptr);  // the oldest went first
    for (const auto& e : all) EXPECT_FALSE(e.open);
    net::ClearClosedTraffic();
    EXPECT_TRUE(net::TrafficSnapshot().empty());
}

}  // namespace
