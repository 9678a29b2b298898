// LAN discovery, on 127.0.0.1 only.
#include <gtest/gtest.h>

#include "platform/net/NetworkDiscovery.h"
#include "tests/platform/net/NetFixture.h"

namespace {

// Runs a discovery server and a discovery client in one process and checks the answer the client
// collects. The server has to advertise first, because the client is pointed at the port the
// server really bound.
class NetDiscovery : public nettest::NetTest {};

TEST_F(NetDiscovery, ClientFindsAServerOnLoopback) {
    auto* serverGo = eng::GameObject::Create("DiscoveryServer");
    auto* server = serverGo->AddComponent<net::NetworkDiscovery>();
    // Port 0 lets the system pick a free port, which boundPort() reports once AdvertiseServer has
    // succeeded.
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
    // The port the answer came from, which is the discovery port and not the advertised 7788.
    EXPECT_EQ(found[0].endpointPort, server->boundPort());
    client->StopDiscovery();
    EXPECT_FALSE(client->discovering());
}

}  // namespace
