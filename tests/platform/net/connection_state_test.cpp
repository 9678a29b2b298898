// A connection's state: the moves allowed between its states, and the life of a server's and a client's
// connection over the loopback transport, as their accessors and the debug lines tell it.
#include <gtest/gtest.h>

#include "platform/net/DebugLog.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using S = net::ConnectionState;

constexpr S kStates[] = {S::Connecting, S::Authenticating, S::Authenticated,
                         S::Ready,      S::Disconnecting,  S::Disconnected};

TEST(ConnectionState, OnlyTheMovesOfTheDiagramAreAllowed) {
    // allowed[from][to], in the order of kStates.
    constexpr bool allowed[6][6] = {
        // to: Connecting Authenticating Authenticated Ready  Disconnecting Disconnected
        {false, true, false, false, false, true},   // from Connecting
        {false, false, true, false, true, true},    // from Authenticating
        {false, true, false, true, true, true},     // from Authenticated
        {false, true, true, false, true, true},     // from Ready
        {false, false, false, false, false, true},  // from Disconnecting
        {false, false, false, false, false, false}  // from Disconnected
    };
    for (int from = 0; from < 6; ++from)
        for (int to = 0; to < 6; ++to)
            EXPECT_EQ(net::IsAllowedTransition(kStates[from], kStates[to]), allowed[from][to])
                << net::ConnectionStateName(kStates[from]) << " -> " << net::ConnectionStateName(kStates[to]);
}

class ConnectionLife : public nettest::NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        net::SetDebugLogging(true);
    }
    void TearDown() override {
        net::SetDebugLogging(false);
        NetTest::TearDown();
    }
};

TEST_F(ConnectionLife, AServersConnectionFromAuthenticatingToGone) {
    ASSERT_TRUE(net::NetworkServer::Listen(nullptr));
    net::NetworkServer::onConnected = [](net::NetworkConnectionToClient&) {};  // an authenticator decides
    net::LoopbackTransport* local = net::NetworkServer::OpenLocalConnection();
    ASSERT_TRUE(local->ClientConnect("", 0));
    ASSERT_TRUE(Pump([] { return net::NetworkServer::localConnection() != nullptr; }));
    std::shared_ptr<net::NetworkConnectionToClient> conn =
        net::NetworkServer::connections().begin()->second->shared_from_this();
    EXPECT_EQ(conn->state(), S::Authenticating);
    EXPECT_TRUE(conn->isConnected());
    EXPECT_FALSE(conn->isAuthenticated());

    // Not accepted yet: it is not made ready.
    net::NetworkServer::SetClientReady(*conn);
    EXPECT_FALSE(conn->isReady());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "connection 0 (local) is not authenticated"));

    EXPECT_TRUE(conn->SetAuthenticated(true));
    EXPECT_TRUE(log->Contains("debug: NetworkServer: connection 0 (local) Authenticating -> Authenticated"));
    net::NetworkServer::SetClientReady(*conn);
    EXPECT_EQ(conn->state(), S::Ready);
    EXPECT_TRUE(conn->isAuthenticated());
    // A second accept leaves a ready connection ready.
    EXPECT_TRUE(conn->SetAuthenticated(true));
    EXPECT_EQ(conn->state(), S::Ready);
    net::NetworkServer::SetClientNotReady(*conn);
    EXPECT_EQ(conn->state(), S::Authenticated);
    net::NetworkServer::SetClientReady(*conn);
    // Taking the acceptance back takes the readiness too.
    EXPECT_TRUE(conn->SetAuthenticated(false));
    EXPECT_EQ(conn->state(), S::Authenticating);
    EXPECT_FALSE(conn->isReady());

    conn->Disconnect();
    EXPECT_EQ(conn->state(), S::Disconnecting);
    EXPECT_TRUE(conn->isDisconnecting());
    EXPECT_TRUE(conn->isConnected());
    // Nothing brings an ending connection back.
    EXPECT_FALSE(conn->SetAuthenticated(true));
    EXPECT_EQ(conn->state(), S::Disconnecting);
    EXPECT_TRUE(
        log->Contains("debug: NetworkServer: connection 0 (local) refused Disconnecting -> Authenticated"));
    ASSERT_TRUE(Pump([] { return net::NetworkServer::localConnection() == nullptr; }));
    EXPECT_EQ(conn->state(), S::Disconnected);
    EXPECT_FALSE(conn->isConnected());
    EXPECT_FALSE(conn->Send(nettest::EchoMessage{1, "late"}));
    EXPECT_TRUE(log->Contains("debug: NetworkServer: connection 0 (local) Disconnecting -> Disconnected"));
}

TEST_F(ConnectionLife, AClientsConnectionFromConnectingToGone) {
    ASSERT_TRUE(net::NetworkServer::Listen(nullptr));
    net::LoopbackTransport* local = net::NetworkServer::OpenLocalConnection();
    net::ClientSession session;
    ASSERT_TRUE(session.Connect(local, "local", 0));
    net::NetworkConnectionToServer* conn = session.connection();
    EXPECT_EQ(conn->state(), S::Connecting);
    EXPECT_TRUE(session.active());
    EXPECT_FALSE(session.isConnected());
    // With no onConnected the session accepts the connection itself once the transport has connected.
    ASSERT_TRUE(Pump([&] { return session.isConnected(); }));
    EXPECT_EQ(conn->state(), S::Authenticated);
    EXPECT_TRUE(log->Contains("debug: NetworkClient: connection 0 (local) Connecting -> Authenticating"));
    EXPECT_TRUE(log->Contains("debug: NetworkClient: connection 0 (local) Authenticating -> Authenticated"));

    session.Disconnect();
    EXPECT_EQ(conn->state(), S::Disconnected);
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(log->Contains("debug: NetworkClient: connection 0 (local) Authenticated -> Disconnected"));
}

// What a client queued before it disconnects is handed to its transport before the disconnect: over the
// loopback it reaches the server. (ENet's client disconnects at once, and its server drops what comes with
// the disconnect.)
TEST_F(ConnectionLife, AClientsLastMessagesLeaveBeforeItsDisconnect) {
    std::vector<std::string> got;
    ASSERT_TRUE(net::NetworkServer::Listen(nullptr));
    net::NetworkServer::RegisterHandler<nettest::EchoMessage>(
        [&](net::NetworkConnectionToClient&, nettest::EchoMessage& m) {
            got.push_back(m.text.value_or(""));
        });
    net::ClientSession session;
    ASSERT_TRUE(session.Connect(net::NetworkServer::OpenLocalConnection(), "local", 0));
    ASSERT_TRUE(Pump([&] { return session.isConnected() && net::NetworkServer::localConnection(); }));
    EXPECT_TRUE(session.Send(nettest::EchoMessage{1, "goodbye"}));
    session.Disconnect();
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() == nullptr; }));
    EXPECT_EQ(got, std::vector<std::string>{"goodbye"});
}

TEST_F(ConnectionLife, NoDebugLinesUnlessAskedFor) {
    net::SetDebugLogging(false);
    ASSERT_TRUE(net::NetworkServer::Listen(nullptr));
    net::ClientSession session;
    ASSERT_TRUE(session.Connect(net::NetworkServer::OpenLocalConnection(), "local", 0));
    ASSERT_TRUE(Pump([&] { return session.isConnected() && net::NetworkServer::localConnection(); }));
    session.Disconnect();
    EXPECT_FALSE(log->Contains("debug: "));
}

}  // namespace
