// TokenNetworkAuthenticator: the keyed hash, the check, and logins over ENet on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/TokenNetworkAuthenticator.h"
#include "platform/engine/Time.h"
#include "platform/net/NetworkIdentity.h"
#include "tests/framework/AuthFixture.h"
#include "tests/platform/net/IdleFlood.h"

namespace {

using Token = TokenNetworkAuthenticator;

// Checks the token login in three layers: the hash against fixed values, CheckAuth against the
// static settings, and whole logins over loopback with the server in the test process. Later tests
// compute their expected tokens with the same hash function, so they rely on the first test to pin
// it down. Settings and online tables are static members shared by the whole process; the fixtures
// therefore fill them before each test and empty them afterwards. Logins go through the manager's
// own client, or through RawClient where a test needs several clients or must keep sending after a
// refusal.
std::string Bytes(size_t n, char c) {
    return std::string(n, c);
}

TEST(TokenHash, MatchesRfc4231VectorsAndTheEmptyKeyValue) {
    // The bytes 1 to 25 in order, built in a loop.
    std::string key4;
    for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
    struct Case {
        std::string key, data, hex;
    };
    // The keys are shorter than SHA-256's 64-byte block or, at 131 bytes, longer than it; HMAC
    // hashes the longer ones first. The last row has neither key nor data and must still give a
    // hash.
    const std::vector<Case> cases = {
        {Bytes(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, '\xaa'), Bytes(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key4, Bytes(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {Bytes(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    // The function takes the data first and the key second, the reverse of the order in Case.
    // Swapped arguments would still give 64 hex digits, only the wrong ones.
    for (const auto& c : cases) EXPECT_EQ(Token::CalcHMACSHA256Hash(c.data, c.key), c.hex) << c.data;
}

// Tests of the static functions without a network: each starts from a full set of settings and
// leaves them empty for the next.
class TokenSettings : public ::testing::Test {
  protected:
    void SetUp() override { Set("mg-7", "round-3", "app-42", "s3cr3t-supplier-key"); }
    void TearDown() override { Set("", "", "", ""); }
    // All four parameters are strings, so the compiler does not notice a swapped pair; the order
    // is that of the hashed text, then the secret.
    static void Set(std::string mg, std::string round, std::string app, std::string secret) {
        Token::mg_id = std::move(mg);
        Token::round_id = std::move(round);
        Token::app_id = std::move(app);
        Token::supplier_secret = std::move(secret);
    }
    // Hashes the ids and the uid joined without separators, here "mg-7round-3app-42user-1". It
    // reads the settings at the time of the call, so call it before a test changes them.
    static std::string Expected(const std::string& uid) {
        return Token::CalcHMACSHA256Hash(Token::mg_id + Token::round_id + Token::app_id + uid,
                                         Token::supplier_secret);
    }
};

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    // Decimal digits stay as they are.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
// Needs at least 18 characters. A '0' becomes '1' and anything else becomes '0', so the result
// differs from the input yet is still lowercase hex of the same length.
std::string OneDigitChanged(std::string s) {
    s[17] = s[17] == '0' ? '1' : '0';
    return s;
}

TEST_F(TokenSettings, CheckAuthAcceptsOnlyTheExactLowercaseHash) {
    const std::string good = Expected("user-1");
    // 32 bytes give 64 hex digits. The row with a prefix relies on this: its first 63 characters
    // are then really one short.
    ASSERT_EQ(good.size(), 64u);
    // A hash made of decimal digits alone would be unchanged by Upper, and the uppercase row would
    // then refuse the right token.
    ASSERT_NE(Upper(good), good);
    struct Case {
        const char* what;
        std::string uid, token;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the hash", "user-1", good, true},
        {"one hex digit changed", "user-1", OneDigitChanged(good), false},
        {"uppercase digits", "user-1", Upper(good), false},
        {"another user's id", "user-2", good, false},
        {"a prefix of the hash", "user-1", good.substr(0, 63), false},
        {"the hash and more", "user-1", good + "0", false},
        {"no uid", "", good, false},
        {"no token", "user-1", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Token::CheckAuth(c.uid, c.token), c.accepted) << c.what;
}

TEST_F(TokenSettings, EveryMissingServerSettingRefuses) {
    const std::string good = Expected("user-1");
    // One setting at a time is emptied and put back, so each refusal has a single cause.
    for (std::string* setting : {&Token::mg_id, &Token::round_id, &Token::app_id, &Token::supplier_secret}) {
        std::string kept = *setting;
        setting->clear();
        EXPECT_FALSE(Token::CheckAuth("user-1", good));
        *setting = kept;
    }
    // Shows that the settings are back and that the same token passes with them, so the refusals
    // above came from the emptied setting.
    EXPECT_TRUE(Token::CheckAuth("user-1", good));
}

TEST_F(TokenSettings, SecretComesFromTheEnvironmentWhenSet) {
    // Emptied so that the checks below see only what the loading call stored; the variable is also
    // unset in case the test process inherited it.
    Token::supplier_secret.clear();
    ::unsetenv("KOR_TEST_SECRET_VARIABLE");
    // An unset variable must report false and leave the secret as it was.
    EXPECT_FALSE(Token::LoadSupplierSecretFromEnvironment("KOR_TEST_SECRET_VARIABLE"));
    EXPECT_TRUE(Token::supplier_secret.empty());
    ::setenv("KOR_TEST_SECRET_VARIABLE", "from-the-environment", 1);
    EXPECT_TRUE(Token::LoadSupplierSecretFromEnvironment("KOR_TEST_SECRET_VARIABLE"));
    EXPECT_EQ(Token::supplier_secret, "from-the-environment");
    ::unsetenv("KOR_TEST_SECRET_VARIABLE");
}

// A client of its own (not the process-wide one) that sends token requests and records the answers.
struct RawClient {
    // Declared before session, which is given a pointer to it, so it is destroyed after the
    // session.
    net::EnetTransport transport{authtest::FastEnet()};
    net::ClientSession session;
    bool connected = false, disconnected = false;
    std::vector<Token::AuthResponseMessage> answers;

    // The callbacks are set before Connect so that no event is missed. They capture this, so a
    // RawClient must stay where it was built.
    explicit RawClient(uint16_t port) {
        session.onConnected = [this] { connected = true; };
        session.onDisconnected = [this] { disconnected = true; };
        session.RegisterHandler<Token::AuthResponseMessage>(
            [this](Token::AuthResponseMessage& m) { answers.push_back(m); }, false);
        session.Connect(&transport, "127.0.0.1", port);
    }
    // Disconnecting in the destructor body, while all members still exist, lets the callbacks
    // write to the flags and answers, which are destroyed before session.
    ~RawClient() { session.Disconnect(); }
    // Sends the given pair as it is, without the static uid and token, so several clients can log
    // in with different values at once.
    void Request(const std::string& uid, const std::string& token) {
        session.Send(Token::AuthRequestMessage{uid, token});
    }
};

// One server with a token authenticator for each test. Beyond setting up and clearing the static
// state, it checks after every test that the log holds neither the secret nor a token noted in
// tokensUsed.
class TokenLogin : public authtest::AuthTest {
  protected:
    void SetUp() override {
        AuthTest::SetUp();
        Token::mg_id = "mg-7";
        Token::round_id = "round-3";
        Token::app_id = "app-42";
        Token::supplier_secret = "s3cr3t-supplier-key";
        // The tests compare the exact sizes of both tables, so an entry left over from elsewhere
        // would upset them.
        Token::onlineConnections.clear();
        Token::onlineConnectionsId.clear();
        manager = MakeManager();
        auth = manager->gameObject()->AddComponent<Token>();
        manager->authenticator = auth;
        ASSERT_TRUE(manager->StartServer());
        port = manager->GetTransport()->ServerPort();
    }
    void TearDown() override {
        // Nothing a run logged holds the secret or a token (the log is also masked, but nothing should need
        // it).
        for (const auto& e : log->Entries()) {
            // This must run before the settings are cleared below: an empty string is found in
            // every message and would fail each check. For the same reason a test must not empty
            // the secret or note an empty token.
            EXPECT_EQ(e.message.find(Token::supplier_secret), std::string::npos) << e.message;
            for (const auto& t : tokensUsed) EXPECT_EQ(e.message.find(t), std::string::npos) << e.message;
        }
        // The tables hold shared pointers to connections, so they are emptied before the base
        // class tears down.
        Token::onlineConnections.clear();
        Token::onlineConnectionsId.clear();
        for (auto* s : {&Token::uid, &Token::token, &Token::mg_id, &Token::round_id, &Token::app_id,
                        &Token::supplier_secret})
            s->clear();
        AuthTest::TearDown();
    }
    // Notes each token it makes, so TearDown looks for it in the log. A test that alters the token
    // has to add the altered one itself.
    std::string Expected(const std::string& uid) {
        std::string t = Token::CalcHMACSHA256Hash(Token::mg_id + Token::round_id + Token::app_id + uid,
                                                  Token::supplier_secret);
        tokensUsed.push_back(t);
        return t;
    }
    // The index counts in the container's own order, which need not be the order of connecting.
    // Past the end the result is null.
    net::NetworkConnectionToClient* ServerConnection(size_t index) {
        auto& all = net::NetworkServer::connections();
        if (all.size() <= index) return nullptr;
        return std::next(all.begin(), static_cast<long>(index))->second.get();
    }

    authtest::CountingManager* manager = nullptr;
    Token* auth = nullptr;
    uint16_t port = 0;
    std::vector<std::string> tokensUsed;
};

TEST_F(TokenLogin, ClientWithTheRightTokenIsAccepted) {
    // The manager's own client half: the authenticator sends the process-wide uid and token.
    Token::uid = "user-1";
    // Computed from the server's own settings, so the two sides agree.
    Token::token = Expected("user-1");
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump([&] { return manager->clientConnects == 1 && manager->serverConnects == 1; }));
    EXPECT_TRUE(net::NetworkClient::connection()->isAuthenticated());
    auto* conn = ServerConnection(0);
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->isAuthenticated());
    // The two tables mirror each other, one from uid to connection and the other from connection
    // to uid, and must hold the same pair.
    ASSERT_EQ(Token::onlineConnections.size(), 1u);
    EXPECT_EQ(Token::onlineConnections.at("user-1").get(), conn);
    EXPECT_EQ(Token::onlineConnectionsId.begin()->second, "user-1");
    // The uid may be logged; only the token and the secret may not.
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "user-1"));
}

// 1,100 idle peers, more than the transport's 1,024 slots, connect and never log in; a client with the right
// token connecting among them is admitted and gets the server's object. Before the server capped
// unauthenticated connections the flood held every slot and the client never connected.
TEST_F(TokenLogin, AnHonestClientGetsInAndIsServedDuringAFloodOfIdlePeers) {
    auto* thing = eng::GameObject::Create("Thing");
    // The asset id ties the server's object to the client's spawn handler registered for 31 below.
    thing->AddComponent<net::NetworkIdentity>()->assetId = 31;
    ASSERT_TRUE(net::NetworkServer::Spawn(thing));
    net::NetworkClient::RegisterSpawnHandler(31, [](const net::SpawnMessage&) {
        auto* copy = eng::GameObject::Create("ThingCopy");
        copy->AddComponent<net::NetworkIdentity>();
        return copy;
    });
    nettest::IdleFlood flood(port, 275, 4);
    // The outcome is not checked: this only builds up the load for at most five seconds. The
    // flood's sockets are driven by Service, so each wait has to call it in its condition.
    Pump(
        [&] {
            flood.Service();
            return flood.connects >= 1024;
        },
        5.0);
    // With no player made automatically, an object in the client's spawned list is the one the
    // server spawned above.
    manager->autoCreatePlayer = false;
    Token::uid = "user-1";
    Token::token = Expected("user-1");
    ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
    // EXPECT lets the test go on after a timeout, so StopClient still runs. The next check then
    // tests the connection for null before using it.
    EXPECT_TRUE(Pump(
        [&] {
            flood.Service();
            return manager->clientConnects == 1 && !net::NetworkClient::spawned().empty();
        },
        10.0))
        << "connects of the flood " << flood.connects;
    EXPECT_TRUE(net::NetworkClient::connection() && net::NetworkClient::connection()->isAuthenticated());
    manager->StopClient();
}

TEST_F(TokenLogin, RefusedClientLogsTheAnswerAndIsStopped) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const std::vector<Case> cases = {
        {"one hex digit changed", [this] { Token::token = OneDigitChanged(Expected("user-1")); }},
        {"uppercase digits", [this] { Token::token = Upper(Expected("user-1")); }},
        {"round_id missing on the server",
         [this] {
             // The token is computed while round_id is still set. Done the other way round, the
             // client would send the hash for an empty round_id and the case would no longer be a
             // right token meeting a missing setting.
             Token::token = Expected("user-1");
             Token::round_id.clear();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back what an earlier case may have cleared, before the next one spoils its own
        // part.
        Token::round_id = "round-3";
        Token::uid = "user-1";
        c.spoil();
        // The token sent is the spoiled one, which Expected did not note.
        tokensUsed.push_back(Token::token);
        // The wait below looks for a log line, and the one from the case before would end it at
        // once.
        log->Clear();
        // The counter runs on through the loop, so each case waits for one more than it started
        // with: the second goes from 1 to 2.
        int disconnectsBefore = manager->serverDisconnects;
        ASSERT_TRUE(manager->StartClient("127.0.0.1", port));
        // Waits for the common start of the line, so an unexpected answer shows up in the next
        // check instead of as a timeout.
        ASSERT_TRUE(
            Pump([&] { return log->Contains(eng::LogSeverity::Error, "Authentication Response: "); }));
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "Authentication Response: Auth Failed"));
        EXPECT_FALSE(net::NetworkClient::active());
        EXPECT_EQ(manager->clientConnects, 0);
        // The server drops the connection later than the client stops, so the next case starts
        // only when it is gone.
        ASSERT_TRUE(Pump([&] { return manager->serverDisconnects == disconnectsBefore + 1; }));
        EXPECT_EQ(manager->serverConnects, 0);
        EXPECT_TRUE(Token::onlineConnections.empty());
    }
}

TEST_F(TokenLogin, RequestsDuringThePendingSecondGetNoAnswerAndTheDropComesAfterASecond) {
    RawClient client(port);
    ASSERT_TRUE(Pump([&] { return client.connected && ServerConnection(0); }));
    const std::string bad = OneDigitChanged(Expected("user-1"));
    tokensUsed.push_back(bad);
    // Only the first request is wrong. The two that follow carry the right token, so if the
    // pending refusal did not block them the client would be admitted.
    client.Request("user-1", bad);
    client.Request("user-1", Expected("user-1"));  // same packet: handled while the first is pending
    ASSERT_TRUE(Pump([&] { return !client.answers.empty(); }));
    double refusedAt = eng::Time::time();
    auto* conn = ServerConnection(0);
    ASSERT_NE(conn, nullptr);
    EXPECT_FALSE(conn->isAuthenticated());
    // Two requests have arrived by now, yet the connection is pending only once.
    EXPECT_EQ(auth->connectionsPendingDisconnect().size(), 1u);
    client.Request("user-1", Expected("user-1"));  // a later request within the second
    ASSERT_TRUE(Pump([&] { return client.disconnected; }));
    EXPECT_GE(eng::Time::time() - refusedAt, 1.0 - 1.0 / 60);
    // Counted after the drop, so a late answer to either of the other requests would show here.
    ASSERT_EQ(client.answers.size(), 1u);
    EXPECT_EQ(client.answers[0].code, Token::kCodeAuthFailed);
    EXPECT_EQ(client.answers[0].message, "Auth Failed");
    EXPECT_EQ(manager->serverConnects, 0);
    EXPECT_TRUE(Token::onlineConnections.empty());
    // The client may see the drop before the server has removed its entry, so this is awaited and
    // not checked at once.
    ASSERT_TRUE(Pump([&] { return auth->connectionsPendingDisconnect().empty(); }));
}

TEST_F(TokenLogin, SecondLoginWithTheSameUidDropsTheOlderConnection) {
    RawClient first(port);
    ASSERT_TRUE(Pump([&] { return first.connected && net::NetworkServer::connections().size() == 1; }));
    first.Request("user-1", Expected("user-1"));
    ASSERT_TRUE(Pump([&] { return manager->serverConnects == 1; }));
    // Holding a shared pointer keeps the old object alive after the server lets go of it. Its
    // address then cannot be reused, which the comparison with secondConn relies on.
    auto firstConn = ServerConnection(0)->shared_from_this();

    RawClient second(port);
    ASSERT_TRUE(Pump([&] { return second.connected && net::NetworkServer::connections().size() == 2; }));
    second.Request("user-1", Expected("user-1"));
    // Both events are awaited because the old connection's drop and the new one's admission reach
    // different ends.
    ASSERT_TRUE(Pump([&] { return first.disconnected && manager->serverConnects == 2; }));
    EXPECT_FALSE(second.disconnected);
    ASSERT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(second.answers[0].code, Token::kCodeSuccess);
    EXPECT_EQ(second.answers[0].message, "Success");
    // The newer login replaces the older entry in both tables; a leftover in the second would
    // still map the dropped connection to the uid.
    ASSERT_EQ(Token::onlineConnections.size(), 1u);
    ASSERT_EQ(Token::onlineConnectionsId.size(), 1u);
    auto secondConn = Token::onlineConnections.at("user-1");
    EXPECT_NE(secondConn, firstConn);
    EXPECT_TRUE(secondConn->isConnected());
    EXPECT_EQ(Token::onlineConnectionsId.at(secondConn), "user-1");

    // The same connection logging in again keeps its place.
    second.Request("user-1", Expected("user-1"));
    ASSERT_TRUE(Pump([&] { return second.answers.size() == 2; }));
    // Without the distinction between the same and another connection, a repeated login would drop
    // the very client that sent it.
    EXPECT_FALSE(secondConn->isDisconnecting());
    EXPECT_EQ(Token::onlineConnections.at("user-1"), secondConn);
}

}  // namespace
