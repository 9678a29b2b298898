// LAN discovery, on 127.0.0.1 only.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net/NetworkDiscovery.h"
#include "tests/common/LoopbackUdp.h"
#include "tests/platform/net/DiscoveryAnswer.h"
#include "tests/platform/net/NetFixture.h"

namespace {

// Adds nothing to NetTest; it gives these tests a suite name of their own while the engine reset,
// the captured log and frame pumping are inherited.
class NetDiscovery : public nettest::NetTest {};

TEST_F(NetDiscovery, ClientFindsAServerOnLoopback) {
    auto* serverGo = eng::GameObject::Create("DiscoveryServer");
    auto* server = serverGo->AddComponent<net::NetworkDiscovery>();
    // Port 0 lets the system choose a free port, so the real one is known only after
    // AdvertiseServer and has to be read from boundPort.
    server->discoveryPort = 0;
    server->serverId = 0x1122334455667788;
    server->advertisedPort = 7788;
    ASSERT_TRUE(server->AdvertiseServer());
    ASSERT_NE(server->boundPort(), 0);

    auto* clientGo = eng::GameObject::Create("DiscoveryClient");
    auto* client = clientGo->AddComponent<net::NetworkDiscovery>();
    client->requestAddress = "127.0.0.1";
    client->discoveryPort = server->boundPort();
    std::vector<net::ServerResponse> found;
    client->onServerFound = [&](const net::ServerResponse& r) { found.push_back(r); };
    ASSERT_TRUE(client->StartDiscovery());
    // Server and client live in the same process and both advance with the frames pumped here, so
    // the callback can fire only during this wait.
    ASSERT_TRUE(Pump([&] { return !found.empty(); }));
    EXPECT_EQ(found[0].serverId, 0x1122334455667788);
    EXPECT_EQ(found[0].uri, "enet://127.0.0.1:7788");
    // Two ports are in play: `port` is the advertised game port, while `endpointPort` is the one
    // the discovery answer was sent from.
    EXPECT_EQ(found[0].port, 7788);
    EXPECT_EQ(found[0].address, "127.0.0.1");
    EXPECT_EQ(found[0].endpointPort, server->boundPort());
    client->StopDiscovery();
    EXPECT_FALSE(client->discovering());
}

TEST_F(NetDiscovery, TheServersPortIsItsAloneAndASecondServerIsToldItIsTaken) {
    auto* server = eng::GameObject::Create("DiscoveryServer")->AddComponent<net::NetworkDiscovery>();
    server->discoveryPort = 0;
    ASSERT_TRUE(server->AdvertiseServer());
    const uint16_t port = server->boundPort();
    // Tries to bind the port the server already holds. The server must own it exclusively, or a
    // second socket could receive requests meant for it.
    kor_test::LoopbackUdp thief(port, true);
    EXPECT_EQ(thief.bindError, EADDRINUSE) << "another socket took the discovery port";
    auto* second = eng::GameObject::Create("SecondServer")->AddComponent<net::NetworkDiscovery>();
    second->discoveryPort = port;
    // The failure is reported twice, by the return value and by an error line that names the
    // address and port.
    EXPECT_FALSE(second->AdvertiseServer());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is taken"));
}

// The holder of the asked port answers with a forged URI, another socket answers too, and a flood of ids
// follows: the client reports the URI of the address it asked, ignores the other socket, and takes at most
// its share of answers from the one source.
TEST_F(NetDiscovery, AClientTakesAnswersOnlyFromTheEndpointItAskedAndBuildsTheUriItself) {
    // `holder` sits on the port the client asks and plays the server; `other` is an unrelated
    // socket on the same address with a different port.
    kor_test::LoopbackUdp holder, other;
    auto* client = eng::GameObject::Create("DiscoveryClient")->AddComponent<net::NetworkDiscovery>();
    client->requestAddress = "127.0.0.1";
    client->discoveryPort = holder.port();
    std::vector<net::ServerResponse> found;
    client->onServerFound = [&](const net::ServerResponse& r) { found.push_back(r); };
    ASSERT_TRUE(client->StartDiscovery());
    std::optional<sockaddr_in> asker;
    // Receive returns an empty optional until the request has come, so it is polled between
    // frames. The sender's address is kept because the answers have to go to that very socket.
    ASSERT_TRUE(Pump([&] {
        asker = holder.Receive();
        return asker.has_value();
    }));
    // This answer goes out before the holder's and carries id 1, so if it were accepted it would
    // show up as an extra or first entry in `found`.
    other.SendTo(*asker, nettest::DiscoveryAnswer(1, "enet://127.0.0.1:1111", 1111));
    holder.SendTo(*asker, nettest::DiscoveryAnswer(2, "enet://203.0.113.9:9999\nserver 3 forged", 4444));
    ASSERT_TRUE(Pump([&] { return !found.empty(); }));
    // Further frames give a wrongly accepted second answer time to appear before the count is
    // checked.
    Frames(5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serverId, 2);
    // The host comes from the endpoint that answered and 4444 from the port field; neither the
    // host nor the 9999 in the sent text is used. That text is kept unchanged, newline included,
    // in advertisedUri.
    EXPECT_EQ(found[0].uri, "enet://127.0.0.1:4444");
    EXPECT_EQ(found[0].advertisedUri, "enet://203.0.113.9:9999\nserver 3 forged");
    EXPECT_TRUE(
        log->Contains("an answer from 127.0.0.1:" + std::to_string(other.port()) + ", which was not asked"));

    found.clear();
    // The hundred ids all differ from each other and from 2, so the limit checked below cannot be
    // explained by repeated answers.
    for (int64_t id = 100; id < 200; ++id)
        holder.SendTo(*asker, nettest::DiscoveryAnswer(id, "enet://127.0.0.1:1", 1));
    Frames(5);
    EXPECT_GE(found.size(), 1u);
    // Two shares are allowed because the limit is per second and the answers may fall across two
    // of them.
    EXPECT_LE(found.size(), 2u * net::NetworkDiscovery::kMaxPerSourcePerSecond);
    client->StopDiscovery();
}

// The request a client sends and the answer a server gives are byte-exact, and a server answers only a
// request of its own kind and version.
TEST_F(NetDiscovery, DatagramsAreByteExactAndOnlyOursAreAnswered) {
    kor_test::LoopbackUdp holder;
    auto* client = eng::GameObject::Create("DiscoveryClient")->AddComponent<net::NetworkDiscovery>();
    client->discoveryPort = holder.port();
    ASSERT_TRUE(client->StartDiscovery());
    ASSERT_TRUE(Pump([&] { return holder.Receive().has_value(); }));
    // The integers travel with their low byte first: the last two bytes, 01 00, are the 16-bit
    // version 1.
    EXPECT_EQ(holder.received, (std::vector<uint8_t>{0x4B, 0x4E, 0x44, 0x51, 0x01, 0x00}));
    client->StopDiscovery();

    auto* server = eng::GameObject::Create("DiscoveryServer")->AddComponent<net::NetworkDiscovery>();
    server->discoveryPort = 0;
    // A negative id checks that the sign survives in the 64-bit field.
    server->serverId = -2;
    server->advertisedPort = 7788;
    ASSERT_TRUE(server->AdvertiseServer());
    const sockaddr_in to = kor_test::LoopbackUdp::Address(server->boundPort());
    kor_test::LoopbackUdp asker;
    // Each of these departs from a valid request in one way: a different fourth byte, version 2,
    // the last byte cut off, and an empty datagram. They are sent ahead of the valid one, so a
    // wrong reply to them would arrive as well.
    for (const std::vector<uint8_t>& notOurs :
         {std::vector<uint8_t>{0x4B, 0x4E, 0x44, 0x52, 0x01, 0x00},
          std::vector<uint8_t>{0x4B, 0x4E, 0x44, 0x51, 0x02, 0x00},
          std::vector<uint8_t>{0x4B, 0x4E, 0x44, 0x51, 0x01}, std::vector<uint8_t>{}})
        asker.SendTo(to, notOurs);
    asker.SendTo(to, {0x4B, 0x4E, 0x44, 0x51, 0x01, 0x00, 0xEE});  // what follows a request is not read
    ASSERT_TRUE(Pump([&] { return asker.Receive().has_value(); }));
    EXPECT_EQ(asker.received, nettest::DiscoveryAnswer(-2, "enet://127.0.0.1:7788", 7788));
    // After the expected answer has been taken out, a few more frames let any surplus reply arrive
    // before the socket is checked for being empty.
    Frames(3);
    EXPECT_FALSE(asker.Receive().has_value()) << "one answer, to the one request of ours";
}

// A request flood from one socket gets at most its share of answers, and a real client asking beside it is
// still answered.
TEST_F(NetDiscovery, AServerAnswersEachSourceAtMostItsShare) {
    auto* server = eng::GameObject::Create("DiscoveryServer")->AddComponent<net::NetworkDiscovery>();
    server->discoveryPort = 0;
    ASSERT_TRUE(server->AdvertiseServer());
    kor_test::LoopbackUdp flood;
    net::NetworkWriter request;
    request.WriteUInt32(0x51444E4B);
    request.WriteUInt16(1);
    const sockaddr_in to = kor_test::LoopbackUdp::Address(server->boundPort());
    for (int i = 0; i < 200; ++i)
        sendto(flood.fd, request.ToSpan().data(), request.Position(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    auto* client = eng::GameObject::Create("DiscoveryClient")->AddComponent<net::NetworkDiscovery>();
    client->discoveryPort = server->boundPort();
    int found = 0;
    client->onServerFound = [&](const net::ServerResponse&) { ++found; };
    ASSERT_TRUE(client->StartDiscovery());
    ASSERT_TRUE(Pump([&] { return found > 0; }));
    Frames(5);
    // Nothing has read the flooding socket so far, so its answers are still waiting there; the
    // loop ends when Receive finds no more.
    int answers = 0;
    while (flood.Receive()) ++answers;
    EXPECT_GE(answers, 1);
    // As with the client's limit, twice the share leaves room for a run that touches two seconds;
    // without a limit there could be up to 200 answers.
    EXPECT_LE(answers, 2 * net::NetworkDiscovery::kMaxPerSourcePerSecond);
}

}  // namespace
