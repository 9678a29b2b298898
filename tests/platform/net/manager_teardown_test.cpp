// A manager that runs a server and a client of its own to that server (a client over the transport, not the
// host's local one) stops both when it goes, so the server's callbacks never reach a destroyed manager and
// its port is released.
#include "tests/platform/net/NetFixture.h"

namespace {

class ManagerTeardown : public nettest::NetTest {};

TEST_F(ManagerTeardown, ServerThenClientOfTheSameManagerStopBothWithIt) {
    struct Case {
        const char* name;
        bool destroy;  // destroy the manager's object, else stop the client only
    };
    for (Case c : {Case{"destroyed", true}, Case{"client stopped", false}}) {
        SCOPED_TRACE(c.name);
        auto* go = eng::GameObject::Create("Manager");
        auto* m = go->AddComponent<net::NetworkManager>();
        m->networkPort = 0;
        m->autoCreatePlayer = false;
        m->SetTransport(std::make_unique<net::EnetTransport>(nettest::FastEnet()));
        ASSERT_TRUE(m->StartServer());
        const uint16_t port = m->GetTransport()->ServerPort();
        ASSERT_TRUE(m->StartClient("127.0.0.1", port));
        EXPECT_EQ(m->mode(), net::NetworkManagerMode::ClientOnly);  // a client, not the host's local one
        ASSERT_TRUE(Pump([] { return net::NetworkClient::isConnected() && net::NetworkClient::ready(); }));
        if (c.destroy) {
            eng::DestroyImmediate(go);
            EXPECT_FALSE(net::NetworkServer::active());
            EXPECT_FALSE(net::NetworkClient::active());
            Frames(3);  // nothing of the package runs into the destroyed manager
            // The port is free again: a new server listens on it.
            net::EnetSettings s = nettest::FastEnet();
            s.port = port;
            net::EnetTransport again(s);
            EXPECT_TRUE(net::NetworkServer::Listen(&again));
            net::NetworkServer::Shutdown();
        } else {
            m->StopClient();
            EXPECT_EQ(m->mode(), net::NetworkManagerMode::ServerOnly);
            EXPECT_TRUE(net::NetworkServer::active());
            m->StopServer();
            EXPECT_EQ(m->mode(), net::NetworkManagerMode::Offline);
            eng::DestroyImmediate(go);
        }
    }
}

}  // namespace
