// PPAuthenticator over ENet on 127.0.0.1: admission, the double accept, the game-over refusal and the device
// id.
#include <gtest/gtest.h>

#include <regex>

#include "framework/PPAuthenticator.h"
#include "platform/engine/RandomBytes.h"
#include "platform/engine/Time.h"
#include "tests/framework/AuthFixture.h"

namespace {

using Framework::PPAuthenticator;

// Runs the server and its clients in one test process and pumps both until a condition holds. The
// fixture attaches a PPAuthenticator to a manager and starts the server; each test then connects
// the manager's own client or a separate session to the reported port. Outcomes are read from the
// manager's counters, the server's connection list, the count of rejects and the log. The counters
// only grow during a test, so a second login is awaited as 2, not 1.
class PPLogin : public authtest::AuthTest {
  protected:
    void SetUp() override {
        AuthTest::SetUp();
        manager = MakeManager();
        auth = manager->gameObject()->AddComponent<PPAuthenticator>();
        // The tests wait on this count to learn that the client side has seen a refusal.
        auth->OnClientReject = [this] { ++rejects; };
        manager->authenticator = auth;
        ASSERT_TRUE(manager->StartServer());
        // Read only after StartServer, when the transport has a server port to report.
        port = manager->GetTransport()->ServerPort();
    }
    // Gives the first connection, which is enough while a test has one client, or null when there
    // is none. The pointer does not own the connection, so fetch it again after a Pump in which
    // the server may drop it.
    net::NetworkConnectionToClient* ServerConnection() {
        auto& all = net::NetworkServer::connections();
        return all.empty() ? nullptr : all.begin()->second.get();
    }
    std::string ServerUid() {
        auto* conn = ServerConnection();
        return conn ? std::any_cast<std::string>(conn->authenticationData) : std::string("<none>");
    }

    authtest::CountingManager* manager = nullptr;
    PPAuthenticator* auth = nullptr;
    uint16_t port = 0;
    int rejects = 0;
};

TEST_F(PPLogin, AnyUidIsAcceptedAndTheConnectHandlingRunsTwice) {
    auth->playerId = "player-9";
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return manager->clientConnects == 1; }));
    // One login runs the server's connect handling twice but logs one accept, so code hooked into
    // that handling must bear being run twice for the same connection.
    EXPECT_EQ(manager->serverConnects, 2);
    EXPECT_TRUE(ServerConnection()->isAuthenticated());
    EXPECT_EQ(ServerUid(), "player-9");
    EXPECT_EQ(log->Count("server accept"), 1u);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "recv auth response 100"));
    EXPECT_TRUE(net::NetworkClient::connection()->isAuthenticated());
    EXPECT_EQ(rejects, 0);
}

TEST_F(PPLogin, GameEndRefusesWithGameOverAndDropsASecondLater) {
    auth->gameEnd = true;
    auth->playerId = "late-player";
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return rejects == 1; }));
    // Taken when the client has seen the refusal, thus no earlier than the server sent it. The
    // delay measured from here can come out slightly short, which the check below allows for by
    // accepting about 0.983 seconds.
    double refusedAt = eng::Time::time();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "recv auth response 200"));
    EXPECT_FALSE(net::NetworkClient::active());
    EXPECT_EQ(manager->clientConnects, 0);
    // The refusal comes before any connect handling, so a late player leaves no trace in this
    // count.
    EXPECT_EQ(manager->serverConnects, 0);
    EXPECT_FALSE(log->Contains("server accept"));
    // The client stopped at once; the server forgets the pending connection after its delayed reject.
    ASSERT_TRUE(Pump([&] { return auth->connectionsPendingDisconnect().empty(); }));
    EXPECT_GE(eng::Time::time() - refusedAt, 1.0 - 1.0 / 60);
    EXPECT_EQ(manager->serverDisconnects, 1);
}

// Uses a session of its own because the manager's client stops on a refusal and could not send
// further requests.
TEST_F(PPLogin, GameEndAnswersOnceWhileTheDisconnectIsPending) {
    auth->gameEnd = true;
    net::EnetTransport transport(authtest::FastEnet());
    net::ClientSession session;
    bool connected = false, disconnected = false;
    std::vector<PPAuthenticator::AuthResponseMessage> answers;
    session.onConnected = [&] { connected = true; };
    session.onDisconnected = [&] { disconnected = true; };
    session.RegisterHandler<PPAuthenticator::AuthResponseMessage>(
        [&](PPAuthenticator::AuthResponseMessage& m) { answers.push_back(m); }, false);
    session.Connect(&transport, "127.0.0.1", port);
    // Both ends must know the connection before requests are sent: the client's callback alone
    // does not show that the server has listed it.
    ASSERT_TRUE(Pump([&] { return connected && ServerConnection(); }));
    // Two requests go out back to back, so the second meets the pending disconnect of the first.
    // The third follows once the answer is in but before the drop.
    session.Send(PPAuthenticator::AuthRequestMessage{std::string("a")});
    session.Send(PPAuthenticator::AuthRequestMessage{std::string("b")});
    ASSERT_TRUE(Pump([&] { return !answers.empty(); }));
    session.Send(PPAuthenticator::AuthRequestMessage{std::string("c")});
    // Waiting for the drop before counting gives a wrong second answer the time to arrive.
    ASSERT_TRUE(Pump([&] { return disconnected; }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].code, 200);
    EXPECT_EQ(answers[0].message, "Game Over");
    session.Disconnect();
}

TEST_F(PPLogin, FreshDeviceGetsAGuidThatTheNextRunSendsAgain) {
    // With an id already stored, the test would not show that a new one is made.
    ASSERT_FALSE(eng::Settings::Shared().HasKey("deviceUniqueIdentifier"));
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return manager->clientConnects == 1; }));
    const std::string first = ServerUid();
    // The third group starts with 4 and the fourth with 8, 9, a or b, the marks of a random
    // (version 4) UUID.
    EXPECT_TRUE(std::regex_match(
        first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(eng::Settings::Shared().GetString("deviceUniqueIdentifier"), first);
    manager->StopClient();
    // ServerUid reads the first connection, so the old one must be gone before the next login or
    // its id could be taken for the new one.
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::connections().empty(); }));

    // The next run: the settings file opened anew, a new authenticator without a player id.
    const std::string path = eng::Settings::SharedPath();
    eng::Settings::SetSharedPath(path + ".elsewhere");
    eng::Settings::SetSharedPath(path);
    // The server keeps running from the first start; only the client started below uses this
    // authenticator. Its player id is unset, so the stored one has to fill it in.
    auto* again = eng::GameObject::Create("Client")->AddComponent<PPAuthenticator>();
    manager->authenticator = again;
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return manager->clientConnects == 2; }));
    EXPECT_EQ(ServerUid(), first);
    EXPECT_EQ(again->playerId, first);
}

}  // namespace

namespace {

// Reports failure without touching the buffer, like a system source that cannot deliver.
bool FailingSource(std::span<unsigned char>) {
    return false;
}

TEST_F(PPLogin, ABrokenRandomSourceMakesNoDeviceIdAndStopsTheClient) {
    const eng::RandomSource before = eng::SetRandomSourceForTests(&FailingSource);
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    // The result is kept and checked later, so the earlier source is put back whether or not the
    // wait succeeds. Both conditions are awaited together because the log line and the stop need
    // not fall in the same step.
    const bool stopped = Pump([&] {
        return log->Contains(eng::LogSeverity::Error, "random source") && !net::NetworkClient::active();
    });
    eng::SetRandomSourceForTests(before);
    EXPECT_TRUE(stopped);
    // Nothing may be stored on failure, or a later run would take a bad value for this device's
    // id.
    EXPECT_FALSE(eng::Settings::Shared().HasKey("deviceUniqueIdentifier"));
    EXPECT_FALSE(auth->playerId.has_value());
    EXPECT_EQ(manager->clientConnects, 0);
}

}  // namespace
