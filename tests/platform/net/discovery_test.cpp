// LAN discovery, on 127.0.0.1 only.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net/NetworkDiscovery.h"
#include "tests/platform/net/NetFixture.h"

namespace {

class NetDiscovery : public nettest::NetTest {};

TEST_F(NetDiscovery, ClientFindsAServerOnLoopback) {
    auto* serverGo = eng::GameObject::Create("DiscoveryServer");
    auto* server = serverGo->AddComponent<net::NetworkDiscovery>();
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
    ASSERT_TRUE(Pump([&] { return !found.empty(); }));
    EXPECT_EQ(found[0].serverId, 0x1122334455667788);
    EXPECT_EQ(found[0].uri, "enet://127.0.0.1:7788");
    EXPECT_EQ(found[0].port, 7788);
    EXPECT_EQ(found[0].address, "127.0.0.1");
    EXPECT_EQ(found[0].endpointPort, server->boundPort());
    client->StopDiscovery();
    EXPECT_FALSE(client->discovering());
}

// A UDP socket of the test on 127.0.0.1 (port 0: any), optionally sharing its port as SO_REUSEADDR allows.
struct Udp {
    int fd = -1;
    int bindError = 0;
    explicit Udp(uint16_t port = 0, bool reuse = false) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int one = 1;
        if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Loopback(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) bindError = errno;
    }
    ~Udp() { close(fd); }
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    // The sender of the next datagram, if one is waiting.
    std::optional<sockaddr_in> Receive() {
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0)
            return std::nullopt;
        return from;
    }
    void Answer(const sockaddr_in& to, int64_t serverId, const std::string& uri, uint16_t gamePort) {
        net::NetworkWriter w;
        w.WriteUInt32(0x53444E4B);
        w.WriteUInt16(1);
        w.WriteInt64(serverId);
        w.WriteString(std::string_view(uri));
        w.WriteUInt16(gamePort);
        sendto(fd, w.ToSpan().data(), w.Position(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

TEST_F(NetDiscovery, TheServersPortIsItsAloneAndASecondServerIsToldItIsTaken) {
    auto* server = eng::GameObject::Create("DiscoveryServer")->AddComponent<net::NetworkDiscovery>();
    server->discoveryPort = 0;
    ASSERT_TRUE(server->AdvertiseServer());
    const uint16_t port = server->boundPort();
    Udp thief(port, true);
    EXPECT_EQ(thief.bindError, EADDRINUSE) << "another socket took the discovery port";
    auto* second = eng::GameObject::Create("SecondServer")->AddComponent<net::NetworkDiscovery>();
    second->discoveryPort = port;
    EXPECT_FALSE(second->AdvertiseServer());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is taken"));
}

// The holder of the asked port answers with a forged URI, another socket answers too, and a flood of ids
// follows: the client reports the URI of the address it asked, ignores the other socket, and takes at most
// its share of answers from the one source.
TEST_F(NetDiscovery, AClientTakesAnswersOnlyFromTheEndpointItAskedAndBuildsTheUriItself) {
    Udp holder, other;
    auto* client = eng::GameObject::Create("DiscoveryClient")->AddComponent<net::NetworkDiscovery>();
    client->requestAddress = "127.0.0.1";
    client->discoveryPort = holder.port();
    std::vector<net::ServerResponse> found;
    client->onServerFound = [&](const net::ServerResponse& r) { found.push_back(r); };
    ASSERT_TRUE(client->StartDiscovery());
    std::optional<sockaddr_in> asker;
    ASSERT_TRUE(Pump([&] {
        asker = holder.Receive();
        return asker.has_value();
    }));
    other.Answer(*asker, 1, "enet://127.0.0.1:1111", 1111);
    holder.Answer(*asker, 2, "enet://203.0.113.9:9999\nserver 3 forged", 4444);
    ASSERT_TRUE(Pump([&] { return !found.empty(); }));
    Frames(5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].serverId, 2);
    EXPECT_EQ(found[0].uri, "enet://127.0.0.1:4444");
    EXPECT_EQ(found[0].advertisedUri, "enet://203.0.113.9:9999\nserver 3 forged");
    EXPECT_TRUE(
        log->Contains("an answer from 127.0.0.1:" + std::to_string(other.port()) + ", which was not asked"));

    found.clear();
    for (int64_t id = 100; id < 200; ++id) holder.Answer(*asker, id, "enet://127.0.0.1:1", 1);
    Frames(5);
    EXPECT_GE(found.size(), 1u);
    EXPECT_LE(found.size(), 2u * net::NetworkDiscovery::kMaxPerSourcePerSecond);
    client->StopDiscovery();
}

// A request flood from one socket gets at most its share of answers, and a real client asking beside it is
// still answered.
TEST_F(NetDiscovery, AServerAnswersEachSourceAtMostItsShare) {
    auto* server = eng::GameObject::Create("DiscoveryServer")->AddComponent<net::NetworkDiscovery>();
    server->discoveryPort = 0;
    ASSERT_TRUE(server->AdvertiseServer());
    Udp flood;
    net::NetworkWriter request;
    request.WriteUInt32(0x51444E4B);
    request.WriteUInt16(1);
    const sockaddr_in to = Udp::Loopback(server->boundPort());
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
    int answers = 0;
    while (flood.Receive()) ++answers;
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 2 * net::NetworkDiscovery::kMaxPerSourcePerSecond);
}

}  // namespace
