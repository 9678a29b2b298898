// The server against hostile peers on 127.0.0.1: the authentication deadline, the caps on unauthenticated
// connections under a flood of idle ENet peers, repeated Readys, repeated AddPlayers, a peer that does not
// read, floods of warnings, control messages on the wrong channel or with trailing bytes. And a client
// against a hostile server: values that are not finite, and more spawns than it takes.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/engine/SceneManager.h"
#include "platform/net/PeerWarnings.h"
#include "tests/platform/net/IdleFlood.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using nettest::EchoMessage;

// Shared by both ends: MakeObject stamps it on objects and ConnectProcessClient registers the
// client's spawn handler under it, so the spawn messages carrying it find a handler.
constexpr uint32_t kAsset = 77;

// A client whose first message, an EchoMessage, logs it in; the server answers it.
struct LoginClient {
    // Declared before the session, which is given its address in Connect. Members are destroyed in
    // reverse order, so the session goes first and does not outlive the transport it points to.
    net::EnetTransport transport{nettest::FastEnet()};
    net::ClientSession session;
    int answers = 0;
    bool sent = false;
    // Both callbacks are set before Connect, so neither the connect event nor the answer can come
    // ahead of them. They capture this, so a LoginClient has to stay at one address for as long as
    // its session lives.
    explicit LoginClient(uint16_t port) {
        session.RegisterHandler<EchoMessage>([this](EchoMessage&) { ++answers; }, false);
        session.onConnected = [this] {
            sent = true;
            session.Send(EchoMessage{1, "let me in"});
        };
        EXPECT_TRUE(session.Connect(&transport, "127.0.0.1", port));
    }
};

class HostilePeers : public nettest::NetTest {
  protected:
    void TearDown() override {
        net::NetworkClient::Disconnect();  // before clientTransport goes
        NetTest::TearDown();
    }
    net::EnetTransport clientTransport{nettest::FastEnet()};
    // A server whose connections stay unauthenticated until they send an EchoMessage, which is answered.
    uint16_t StartLoginServer() {
        serverTransport = std::make_unique<net::EnetTransport>(nettest::FastEnet());
        EXPECT_TRUE(net::NetworkServer::Listen(serverTransport.get()));
        // An empty callback leaves a new connection unauthenticated, so the deadline and the caps
        // on pending connections apply to it until the EchoMessage handler below calls
        // SetAuthenticated.
        net::NetworkServer::onConnected = [](net::NetworkConnectionToClient&) {};
        net::NetworkServer::RegisterHandler<EchoMessage>(
            [](net::NetworkConnectionToClient& c, EchoMessage& m) {
                c.SetAuthenticated(true);
                c.Send(m);
            },
            false);
        return serverTransport->ServerPort();
    }
    // The process-wide client, taking kAsset objects, connected to an echo server: the server's connection.
    net::NetworkConnectionToClient* ConnectProcessClient() {
        // Returns nullptr when the connect fails or the wait runs out, so callers check it before
        // use. The wait covers both ends because the client and the server learn of the connection
        // separately. Taking the first entry of the map relies on this client being the only one
        // connected. The server owns the returned connection.
        uint16_t port = StartEchoServer();
        net::NetworkClient::RegisterSpawnHandler(kAsset,
                                                 [](const net::SpawnMessage&) { return MakeObject(); });
        if (!net::NetworkClient::Connect(&clientTransport, "127.0.0.1", port)) return nullptr;
        if (!Pump([&] {
                return net::NetworkClient::isConnected() && !net::NetworkServer::connections().empty();
            }))
            return nullptr;
        return net::NetworkServer::connections().begin()->second.get();
    }
    // Used on both sides: RepeatedReadyIsServedOncePerSceneSent spawns these on the server, and
    // the process-wide client's spawn handler makes them from spawn messages.
    static eng::GameObject* MakeObject() {
        auto* go = eng::GameObject::Create("Thing");
        go->AddComponent<net::NetworkIdentity>()->assetId = kAsset;
        return go;
    }
};

TEST_F(HostilePeers, AConnectionThatDoesNotAuthenticateInTimeIsDroppedWithItsAddress) {
    // Set before the server starts and kept short, so that the deadline passes within the wait
    // below. The same 0.2 shows up in the logged text.
    net::NetworkServer::settings().authenticationTimeoutSeconds = 0.2;
    uint16_t port = StartLoginServer();
    // Created before the honest client, so the idle peer is expected to be connection 1, the
    // number the warning is checked for.
    nettest::IdleFlood idle(port, 1, 1);
    LoginClient honest(port);
    ASSERT_TRUE(Pump([&] {
        idle.Service();
        return honest.answers == 1 && log->Contains("not authenticated within 0.2 s");
    }));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "NetworkServer: dropping connection 1 (127.0.0.1:"));
    // The warning can be logged before the connection has left the map, hence a second wait. One
    // entry must remain, and the check after it shows that it is the one that logged in.
    ASSERT_TRUE(Pump([&] {
        idle.Service();
        return net::NetworkServer::connections().size() == 1;
    }));
    EXPECT_TRUE(net::NetworkServer::connections().begin()->second->isAuthenticated())
        << "the honest one stays";
}

// 1,100 idle peers (more than the transport's 1,024 slots), then an honest client: it is admitted and
// answered. Before the caps the flood held every slot and the honest client never connected.
TEST_F(HostilePeers, AnHonestClientGetsInDuringAFloodOfIdlePeers) {
    struct Case {
        const char* what;
        int sockets, perSocket;
        int perAddress;  // 0: the default
    };
    // Each case opens 1,100 peers, as 1 x 1100 or 275 x 4, but spreads them so that a different
    // cap has to stop them. With four peers on a socket the endpoint cap matters less, and raising
    // the address cap to 100,000 leaves the cap in all to do the work.
    const Case cases[] = {
        {"one socket holding them all: the endpoint cap", 1, 1100, 0},
        {"many sockets of one address: the address cap", 275, 4, 0},
        {"many sockets, address cap lifted: the cap in all", 275, 4, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.perAddress) net::NetworkServer::settings().maxPendingPerAddress = c.perAddress;
        uint16_t port = StartLoginServer();
        auto flood = std::make_unique<nettest::IdleFlood>(port, c.sockets, c.perSocket);
        // Let the flood arrive (bounded: it has arrived once the transport's slots could have been filled).
        Pump(
            [&] {
                flood->Service();
                return flood->connects >= 1024;
            },
            5.0);
        auto honest = std::make_unique<LoginClient>(port);
        EXPECT_TRUE(Pump(
            [&] {
                flood->Service();
                return honest->answers == 1;
            },
            10.0))
            << "connects of the flood " << flood->connects;
        // Connections already being dropped are left out, since they may still be in the map for a
        // while. With one socket the bound is the smaller of maxPending and maxPendingPerEndpoint;
        // with many, 1 << 30 stands in for the endpoint cap, so that maxPending decides.
        const auto& s = net::NetworkServer::settings();
        size_t pending = 0;
        for (auto& [id, conn] : net::NetworkServer::connections())
            if (!conn->isAuthenticated() && !conn->isDisconnecting()) ++pending;
        EXPECT_LE(pending, static_cast<size_t>(
                               std::min(s.maxPending, c.sockets == 1 ? s.maxPendingPerEndpoint : 1 << 30)));
        // Both clients go before the server shuts down, and the settings return to their defaults
        // so that a lifted address cap does not carry over into what runs next.
        honest.reset();
        flood.reset();
        net::NetworkServer::Shutdown();
        net::NetworkServer::settings() = {};
    }
}

TEST_F(HostilePeers, APeerThatDoesNotReadIsDroppedOnceItsQueuePassesTheBound) {
    // 64 x 1024 = 65,536, the number the log line is checked for below.
    net::NetworkServer::settings().maxQueuedBytes = size_t{64} * 1024;
    uint16_t port = StartEchoServer();
    nettest::IdleFlood silent(port, 1, 1);
    ASSERT_TRUE(Pump([&] {
        silent.Service();
        return net::NetworkServer::connections().size() == 1;
    }));
    // From now on it neither reads nor acknowledges; the server keeps sending to it.
    const std::string big(30000, 'x');
    // Two messages carry 60,000 characters, under the bound, and three carry 90,000, over it.
    // Sending stops after 199 messages, so a server that failed to drop the peer would not pile up
    // data for the whole wait.
    int frames = 0;
    // silent.Service() is left out of this loop on purpose: without it the peer's ENet host does
    // not run, so it acknowledges nothing and the server's queue for it can only grow.
    EXPECT_TRUE(Pump([&] {
        if (++frames < 200) net::NetworkServer::SendToAll(EchoMessage{1, big});
        return log->Contains("above the bound of 65536");
    }));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "NetworkServer: dropping connection 1 (127.0.0.1:"));
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::connections().empty(); }));
    // Dropping the peer must also give up what was queued for it, so the transport reports no
    // bytes for its id.
    EXPECT_EQ(serverTransport->ServerQueuedBytes(1), 0u);
}

// A repeated Ready sends the world again only once for each scene the server sent the connection: the
// late joiner, who is sent the scene, gets ready, loads it and gets ready again, gets it twice; a Ready
// flood gets nothing more.
TEST_F(HostilePeers, RepeatedReadyIsServedOncePerSceneSent) {
    struct Case {
        const char* what;
        int scenesSent;
        int readys;
        int spawnsPerObject;
    };
    // A scenesSent of -1 sends no scene, as the loop over it does not run, and makes the server
    // call SetClientNotReady instead. With three objects the expected totals are 3, 6 and 6
    // spawns: the first Ready brings three, and at most one of the 50 that follow brings three
    // more.
    const Case cases[] = {
        {"no scene: one Ready is served", 0, 50, 1},
        {"one scene sent: the Ready after its load is served too", 1, 50, 2},
        {"not-ready between: served again", -1, 50, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t port = StartEchoServer();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(net::NetworkServer::Spawn(MakeObject()));
        net::EnetTransport transport{nettest::FastEnet()};
        net::ClientSession session;
        int spawns = 0;
        session.RegisterHandler<net::SpawnMessage>([&](net::SpawnMessage&) { ++spawns; });
        session.RegisterHandler<net::SceneMessage>([](net::SceneMessage&) {});
        session.RegisterHandler<net::NotReadyMessage>([](net::NotReadyMessage&) {});
        ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", port));
        ASSERT_TRUE(
            Pump([&] { return session.isConnected() && !net::NetworkServer::connections().empty(); }));
        auto* conn = net::NetworkServer::connections().begin()->second.get();
        for (int i = 0; i < c.scenesSent; ++i) conn->Send(net::SceneMessage{"Arena"});
        session.Send(net::ReadyMessage{});
        // The first Ready must have been served in full before the flood starts. Otherwise
        // SetClientNotReady could come ahead of it, and the spawns of the two rounds could not be
        // told apart.
        ASSERT_TRUE(Pump([&] { return spawns == 3; }));
        if (c.scenesSent < 0) net::NetworkServer::SetClientNotReady(*conn);
        for (int i = 0; i < c.readys; ++i) session.Send(net::ReadyMessage{});
        // There is no event to wait for when nothing more should come, so a fixed number of frames
        // gives surplus spawns the time to arrive and be counted.
        Frames(20);
        EXPECT_EQ(spawns, 3 * c.spawnsPerObject);
        EXPECT_TRUE(conn->isReady());
        session.Disconnect();
        net::NetworkServer::Shutdown();
        log->Clear();
    }
}

// Adds nothing to NetworkManager; what the tests count is kept in variables their callbacks
// capture, such as made and built.
class CountingManager : public net::NetworkManager {};

TEST_F(HostilePeers, RepeatedAddPlayerMakesNothingAndARefusedPlayerIsDestroyed) {
    struct Case {
        const char* what;
        bool withIdentity;
        int made;  // objects the factory made
    };
    // With an identity the first request gives the connection its player, and the other 99 are
    // refused before the factory runs. Without one the player cannot be added, so the connection
    // still has none and each of the 100 requests runs the factory again.
    const Case cases[] = {{"a player per connection", true, 1},
                          {"a player that cannot be added", false, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* go = eng::GameObject::Create("Manager");
        auto* m = go->AddComponent<CountingManager>();
        m->networkPort = 0;
        m->SetTransport(std::make_unique<net::EnetTransport>(nettest::FastEnet()));
        // Handles rather than pointers, because a handle tests false once its object is destroyed;
        // that is how the objects still alive are counted below.
        std::vector<eng::Handle<eng::GameObject>> made;
        m->playerFactory = [&](net::NetworkConnectionToClient&) {
            auto* p = eng::GameObject::Create("Player");
            if (c.withIdentity) p->AddComponent<net::NetworkIdentity>()->assetId = kAsset;
            made.emplace_back(p);
            return p;
        };
        ASSERT_TRUE(m->StartServer());
        net::EnetTransport transport{nettest::FastEnet()};
        net::ClientSession session;
        session.RegisterHandler<net::SpawnMessage>([](net::SpawnMessage&) {});
        ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", m->GetTransport()->ServerPort()));
        ASSERT_TRUE(
            Pump([&] { return session.isConnected() && !net::NetworkServer::connections().empty(); }));
        session.Send(net::ReadyMessage{});
        for (int i = 0; i < 100; ++i) session.Send(net::AddPlayerMessage{});
        ASSERT_TRUE(Pump([&] { return static_cast<int>(made.size()) == c.made; }));
        // In the first case the wait above ends as soon as one player is made, with requests
        // possibly still on their way. These frames let them arrive, so that a second player would
        // show in the count.
        Frames(10);
        EXPECT_EQ(static_cast<int>(made.size()), c.made);
        int alive = 0;
        for (auto& h : made)
            if (h) ++alive;
        EXPECT_EQ(alive, c.withIdentity ? 1 : 0) << "what was refused is destroyed";
        // The 99 repeated requests of the first case may leave three lines at most, because
        // warnings about one peer are held back by kind.
        EXPECT_LE(log->Count("asked for a player again"), 3u);
        session.Disconnect();
        m->StopServer();
        eng::Destroy(go);
        Frames(1);
        log->Clear();
    }
}

TEST_F(HostilePeers, WarningsAboutOnePeerAreOneLineOfAKindASecondWithACount) {
    // Times are passed in, so no real second has to pass. "a" is logged at 10.0 and held at 10.5
    // and 10.9; at 11.1, 1.1 s after the last line, it is logged with the count of 2, which
    // returns to 0. The one at 11.2 is held again until Flush reports it. "b" is a kind of its
    // own, so 10.6 is logged at once.
    net::PeerWarnings w;
    w.Warn("a", "first a", 10.0);
    w.Warn("a", "second a", 10.5);
    w.Warn("b", "first b", 10.6);
    w.Warn("a", "third a", 10.9);
    EXPECT_EQ(w.held("a"), 2u);
    w.Warn("a", "fourth a", 11.1);
    EXPECT_EQ(w.held("a"), 0u);
    w.Warn("a", "fifth a", 11.2);
    w.Flush("peer 7");
    EXPECT_TRUE(log->Contains("first a"));
    EXPECT_FALSE(log->Contains("second a"));
    EXPECT_FALSE(log->Contains("third a"));
    EXPECT_TRUE(log->Contains("fourth a (2 more like it held back since the last line)"));
    EXPECT_TRUE(log->Contains("first b"));
    EXPECT_TRUE(log->Contains("1 more warnings \"a\" about peer 7 held back since the last line"));
    // Four lines in all: the first a, the first b, the fourth a and the one from Flush.
    EXPECT_EQ(log->Count(""), 4u);

    // Through the server: a hundred thousand commands for a missing object are a line or two, and the count.
    StartEchoServer(true);
    auto* local = net::NetworkServer::OpenLocalConnection();
    local->ClientConnect("", 0);
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() != nullptr; }));
    log->Clear();
    net::NetworkWriter packet;
    // Packs 1,000 commands into one packet, each preceded by its length. Handing that packet to
    // HandleData 100 times makes the hundred thousand without any transport in between. Nothing is
    // spawned in this test, so object 999 does not exist.
    for (int i = 0; i < 1000; ++i) {
        net::NetworkWriter one;
        net::Messages::Write(one, net::CommandMessage{999, 0, 1, {}});
        packet.WriteVarUInt32(static_cast<uint32_t>(one.Position()));
        packet.WriteBytes(one.ToSpan());
    }
    for (int i = 0; i < 100; ++i) net::NetworkServer::HandleData(0, packet.ToSpan(), net::Channels::Reliable);
    EXPECT_GE(log->Count("command for missing object 999"), 1u);
    // More than one line is allowed because the loop may run for longer than a second on a slow
    // machine, and each further second permits another.
    EXPECT_LE(log->Count("command for missing object 999"), 5u);
    local->ClientDisconnect();
    ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() == nullptr; }));
    // The commands held back are not lost: their count is written when the connection goes.
    EXPECT_TRUE(log->Contains("more warnings \"missing object\" about connection 0 (local) held back"));
}

TEST_F(HostilePeers, ControlMessagesOnlyOnTheReliableChannelAndWithNothingAfterTheirBody) {
    StartEchoServer(true);
    net::NetworkWriter ready;
    net::Messages::Write(ready, net::ReadyMessage{});
    std::vector<uint8_t> trailing = ready.ToVector();
    // Only the added million bytes are 0xAB; the valid Ready stays intact in front, so it is what
    // follows the body that gets the message refused.
    trailing.resize(trailing.size() + 1000000, 0xAB);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int channel;
        const char* logged;  // nullptr: accepted
    };
    const Case cases[] = {
        {"Ready on the reliable channel", ready.ToVector(), net::Channels::Reliable, nullptr},
        {"Ready on the unreliable channel", ready.ToVector(), net::Channels::Unreliable,
         "unreliable channel"},
        {"Ready with a megabyte after it", trailing, net::Channels::Reliable, "1000000 bytes after the body"},
    };
    auto* local = net::NetworkServer::OpenLocalConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->Clear();
        local->ClientConnect("", 0);
        ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() != nullptr; }));
        // Fetched anew for each case, since each connects again. The checks follow HandleData with
        // no frame in between, so a refused connection is still there to be asked whether it is
        // disconnecting.
        auto* conn = net::NetworkServer::localConnection();
        net::NetworkServer::HandleData(0, nettest::Framed(c.bytes), c.channel);
        EXPECT_EQ(conn->isDisconnecting(), c.logged != nullptr);
        EXPECT_EQ(conn->isReady(), c.logged == nullptr);
        if (c.logged) {
            EXPECT_TRUE(log->Contains("disconnecting connection 0 (local): net.ReadyMessage"));
            EXPECT_TRUE(log->Contains(c.logged));
        }
        local->ClientDisconnect();
        // Waiting for the old connection to go keeps the next case's wait from being met by it.
        ASSERT_TRUE(Pump([&] { return net::NetworkServer::localConnection() == nullptr; }));
    }
}

TEST_F(HostilePeers, ValuesThatAreNotFiniteDoNotReadAndLeaveTheReader) {
    const float nanF = std::numeric_limits<float>::quiet_NaN(), infF = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(net::NetworkWriter&)> write;
        std::function<void(net::NetworkReader&)> read;
    };
    // The writer takes these values as they are; it is the reader that refuses them. In the vector
    // and the rotation the bad value comes last, after components that read well, so the position
    // has to go back over those too.
    const Case cases[] = {
        {"NaN float", [&](auto& w) { w.WriteFloat(nanF); }, [](auto& r) { r.ReadFloat(); }},
        {"infinite float", [&](auto& w) { w.WriteFloat(-infF); }, [](auto& r) { r.ReadFloat(); }},
        {"infinite double", [](auto& w) { w.WriteDouble(std::numeric_limits<double>::infinity()); },
         [](auto& r) { r.ReadDouble(); }},
        {"NaN in a vector's z",
         [&](auto& w) {
             w.WriteVector3({1, 2, nanF});
         },
         [](auto& r) { r.ReadVector3(); }},
        {"infinity in a rotation's w",
         [&](auto& w) {
             w.WriteQuaternion({0, 0, 0, infF});
         },
         [](auto& r) { r.ReadQuaternion(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::NetworkWriter w;
        // A leading byte puts the start of the bad value at position 1, so the check tells a
        // reader that returned to where the value began from one that was reset to 0.
        w.WriteByte(7);
        c.write(w);
        auto bytes = w.ToVector();
        net::NetworkReader r(bytes);
        r.ReadByte();
        EXPECT_THROW(c.read(r), net::ReadError);
        EXPECT_EQ(r.Position(), 1u);
    }
    // A spawn placed at NaN is dropped by the client; a finite one is taken.
    net::NetworkConnectionToClient* conn = ConnectProcessClient();
    ASSERT_NE(conn, nullptr);
    // Sent straight on the connection, with no such object on the server, so that the client's own
    // check of the position is what is tested.
    net::SpawnMessage poisoned;
    poisoned.netId = 5;
    poisoned.assetId = kAsset;
    poisoned.position = {0, nanF, 0};
    conn->Send(poisoned);
    // A copy, so that only the id and the position differ. It is sent second: once object 6 is
    // there, message 5 has been dealt with, and its absence means it was dropped rather than late.
    // It also shows that the bad message did not end the connection.
    net::SpawnMessage fine = poisoned;
    fine.netId = 6;
    fine.position = {0, 1, 0};
    conn->Send(fine);
    ASSERT_TRUE(Pump([&] { return net::NetworkClient::FindSpawned(6) != nullptr; }));
    EXPECT_EQ(net::NetworkClient::FindSpawned(5), nullptr);
    EXPECT_TRUE(log->Contains("not a finite number"));
}

TEST_F(HostilePeers, AClientTakesNoMoreObjectsThanItsBound) {
    net::NetworkClient::maxSpawnedObjects() = 5;
    net::NetworkConnectionToClient* conn = ConnectProcessClient();
    ASSERT_NE(conn, nullptr);
    // These messages bypass the server's own spawning, so only the client's bound can stop them.
    // Ids 1 to 5 fit, and the sixth makes the client disconnect, which also clears the objects it
    // had taken.
    for (uint32_t id = 1; id <= 50; ++id) {
        net::SpawnMessage m;
        m.netId = id;
        m.assetId = kAsset;
        conn->Send(m);
    }
    ASSERT_TRUE(Pump([&] { return !net::NetworkClient::active(); }));
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error, "the server spawned more than 5 objects; disconnecting"));
    EXPECT_TRUE(net::NetworkClient::spawned().empty());
}

// A flood of scene messages loads one scene at a time, the newest next, and warns a line or two.
TEST_F(HostilePeers, AFloodOfSceneMessagesLoadsOneSceneAtATime) {
    int built = 0;
    eng::SceneManager::AddScene(1, "Arena", [&] { ++built; });
    uint16_t port = StartEchoServer();
    auto* go = eng::GameObject::Create("Manager");
    auto* m = go->AddComponent<CountingManager>();
    // The manager is only a client here, of the echo server started above, and the test needs no
    // player from it.
    m->autoCreatePlayer = false;
    m->SetTransport(std::make_unique<net::EnetTransport>(nettest::FastEnet()));
    ASSERT_TRUE(m->StartClient("127.0.0.1", port));
    ASSERT_TRUE(Pump(
        [&] { return net::NetworkClient::isConnected() && !net::NetworkServer::connections().empty(); }));
    auto* conn = net::NetworkServer::connections().begin()->second.get();
    for (int i = 0; i < 1000; ++i) conn->Send(net::SceneMessage{"Arena"});
    ASSERT_TRUE(Pump([&] { return built >= 1 && net::NetworkManager::networkSceneName == "Arena"; }));
    // Gives a second load the time to happen, so that the upper bound below is checked after it
    // and not before.
    Frames(10);
    // The first message starts a load, and those that arrive meanwhile leave just the newest
    // waiting, so 1,000 messages build the scene once or twice.
    EXPECT_LE(built, 2);
    EXPECT_GE(log->Count("asked for while a scene loads"), 1u);
    EXPECT_LE(log->Count("asked for while a scene loads"), 3u);
    m->StopClient();
}

}  // namespace
