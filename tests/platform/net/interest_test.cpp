// Interest management: the distance and grid policies decide which remote connections observe which objects;
// bare client sessions on 127.0.0.1 record every spawn, destroy and state message they get.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/net/InterestManagement.h"
#include "tests/platform/net/NetFixture.h"

namespace {

constexpr uint32_t kAsset = 7;

// State that changes every frame, so that every observer gets state messages all the time.
class Ticker : public net::NetworkBehaviour {
  public:
    Ticker() {
        syncInterval = 0;
        RegisterSyncVar(tick);
    }
    net::SyncVar<int32_t> tick;
    void Update() override { tick = tick.get() + 1; }
};

// A bare client: what it has been spawned, and every message about an object it did not have.
struct Peer {
    net::EnetTransport transport{nettest::FastEnet()};
    net::ClientSession session;
    std::set<uint32_t> spawned;
    int strays = 0;  // a state or destroy message for an object not spawned here, or a spawn twice
    int states = 0;

    void Connect(uint16_t port) {
        session.RegisterHandler<net::SpawnMessage>([this](net::SpawnMessage& m) {
            if (!spawned.insert(m.netId).second) ++strays;
        });
        session.RegisterHandler<net::ObjectDestroyMessage>([this](net::ObjectDestroyMessage& m) {
            if (spawned.erase(m.netId) == 0) ++strays;
        });
        session.RegisterHandler<net::EntityStateMessage>([this](net::EntityStateMessage& m) {
            ++states;
            if (!spawned.count(m.netId)) ++strays;
        });
        ASSERT_TRUE(session.Connect(&transport, "127.0.0.1", port));
    }
};

class Interest : public nettest::NetTest {
  protected:
    eng::GameObject* Spawn(float x, float z = 0, net::NetworkConnectionToClient* player = nullptr) {
        auto* go = eng::GameObject::Create("Thing");
        go->AddComponent<net::NetworkIdentity>()->assetId = kAsset;
        go->AddComponent<Ticker>();
        go->transform()->setPosition({x, 0, z});
        if (player)
            EXPECT_TRUE(net::NetworkServer::AddPlayerForConnection(*player, go));
        else
            EXPECT_TRUE(net::NetworkServer::Spawn(go));
        return go;
    }
    static uint32_t Id(eng::GameObject* go) { return go->GetComponent<net::NetworkIdentity>()->netId(); }

    // Connects a peer, makes it ready and gives it a player at (x, z); returns its server connection.
    net::NetworkConnectionToClient* Join(Peer& peer, uint16_t port, float x, float z = 0) {
        const size_t before = net::NetworkServer::connections().size();
        peer.Connect(port);
        EXPECT_TRUE(Pump([&] { return peer.session.isConnected(); }));
        EXPECT_TRUE(Pump([&] { return net::NetworkServer::connections().size() == before + 1; }));
        net::NetworkConnectionToClient* conn = net::NetworkServer::connections().rbegin()->second.get();
        peer.session.Send(net::ReadyMessage{});
        EXPECT_TRUE(Pump([&] { return conn->isReady(); }));
        players[conn] = Spawn(x, z, conn);
        return conn;
    }
    static void Move(eng::GameObject* go, float x, float z = 0) { go->transform()->setPosition({x, 0, z}); }

    std::map<net::NetworkConnectionToClient*, eng::GameObject*> players;
};

struct PolicyCase {
    const char* name;
    std::function<std::shared_ptr<net::ObserverPolicy>()> make;
};

class InterestPolicies : public Interest, public ::testing::WithParamInterface<PolicyCase> {};

// Two players 200 units apart with a view of 30: each sees its own player and what is near it, nothing else
// (no spawn, no state, no destroy about the rest), and the sets follow the players and the objects as they
// move: an object carried across many cells in one frame, a player teleported, a late joiner.
TEST_P(InterestPolicies, ObjectsComeAndGoWithTheViewAndNothingIsSentAboutUnseenOnes) {
    const uint16_t port = StartEchoServer(false);
    net::NetworkServer::SetObserverPolicy(GetParam().make());
    eng::GameObject* near0 = Spawn(5);
    eng::GameObject* mid = Spawn(100);
    eng::GameObject* near200 = Spawn(195, 10);
    Peer a, b;
    auto* connA = Join(a, port, 0);
    auto* connB = Join(b, port, 200);
    const uint32_t playerA = Id(players[connA]), playerB = Id(players[connB]);
    ASSERT_TRUE(Pump([&] {
        return a.spawned == std::set<uint32_t>{playerA, Id(near0)} &&
               b.spawned == std::set<uint32_t>{playerB, Id(near200)} && a.states > 20 && b.states > 20;
    })) << a.spawned.size()
        << " " << b.spawned.size();
    Frames(10);
    EXPECT_EQ(a.spawned, (std::set<uint32_t>{playerA, Id(near0)}));

    // A walks to the middle: near0 leaves its view, mid enters.
    Move(players[connA], 98);
    ASSERT_TRUE(Pump([&] { return a.spawned == std::set<uint32_t>{playerA, Id(mid)}; }));

    // An object carried across many cells in one frame: from near200 to A's side.
    Move(near200, 101, -3);
    ASSERT_TRUE(Pump([&] {
        return a.spawned == std::set<uint32_t>{playerA, Id(mid), Id(near200)} &&
               b.spawned == std::set<uint32_t>{playerB};
    }));

    // B teleported next to both: it sees A's player too now.
    Move(players[connB], 104, 4);
    ASSERT_TRUE(Pump([&] {
        return b.spawned == std::set<uint32_t>{playerB, playerA, Id(mid), Id(near200)} &&
               a.spawned.count(playerB);
    }));

    // A late joiner far away sees only its own player and what is near it.
    Peer c;
    auto* connC = Join(c, port, 5, 5);
    ASSERT_TRUE(Pump([&] { return c.spawned == std::set<uint32_t>{Id(players[connC]), Id(near0)}; }));
    Frames(10);
    EXPECT_EQ(c.spawned, (std::set<uint32_t>{Id(players[connC]), Id(near0)}));

    EXPECT_EQ(a.strays, 0);
    EXPECT_EQ(b.strays, 0);
    EXPECT_EQ(c.strays, 0);
    for (Peer* p : {&a, &b, &c}) p->session.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Policies, InterestPolicies,
    ::testing::Values(
        PolicyCase{"distance", [] { return std::make_shared<net::DistanceInterest>(30.0f, 0.05); }},
        PolicyCase{"grid", [] { return std::make_shared<net::GridInterest>(10.0f, 30.0f, 0.05); }}),
    [](const auto& param) { return std::string(param.param.name); });

// The grid recomputes only what changed cells: a rebuild after one object moved one cell touches that object.
TEST_F(Interest, TheGridRebuildsOnlyWhatChangedCells) {
    const uint16_t port = StartEchoServer(false);
    auto grid = std::make_shared<net::GridInterest>(10.0f, 20.0f, 0.0);
    net::NetworkServer::SetObserverPolicy(grid);
    std::vector<eng::GameObject*> objects;
    objects.reserve(20);
    for (int i = 0; i < 20; ++i) objects.push_back(Spawn(static_cast<float>(i) * 7));
    Peer a;
    Join(a, port, 0);
    Frames(5);
    EXPECT_EQ(grid->lastRebuildObjects(), 0u);
    EXPECT_EQ(grid->lastRebuildPlayers(), 0u);
    Move(objects[3], 35);  // cell 2 to cell 3
    Frames(1);
    EXPECT_EQ(grid->lastRebuildObjects(), 1u);
    EXPECT_EQ(grid->lastRebuildPlayers(), 0u);
    Move(objects[4], 29);  // the same cell (2): nothing to do
    Frames(1);
    EXPECT_EQ(grid->lastRebuildObjects(), 0u);
    a.session.Disconnect();
}

// The host's own client shares the server's objects: it keeps all of them whatever the view, while a remote
// client next to it sees only what is near.
TEST_F(Interest, TheHostsOwnClientObservesEverything) {
    const uint16_t port = StartEchoServer(false);
    net::NetworkServer::SetObserverPolicy(std::make_shared<net::GridInterest>(10.0f, 10.0f, 0.05));
    net::NetworkClient::RegisterSpawnHandler(kAsset, [](const net::SpawnMessage&) { return nullptr; });
    ASSERT_TRUE(net::NetworkServer::OpenLocalConnection());
    ASSERT_TRUE(net::NetworkClient::ConnectHost());
    ASSERT_TRUE(Pump([] { return net::NetworkServer::localConnection() != nullptr; }));
    net::NetworkClient::Ready();
    ASSERT_TRUE(Pump([] { return net::NetworkServer::localConnection()->isReady(); }));
    auto* local = net::NetworkServer::localConnection();
    eng::GameObject* hostPlayer = Spawn(0, 0, local);
    eng::GameObject* far = Spawn(500);
    Peer a;
    auto* connA = Join(a, port, 0);
    ASSERT_TRUE(Pump([&] {
        return net::NetworkClient::spawned().size() == 3 &&
               a.spawned == std::set<uint32_t>{Id(players[connA]), Id(hostPlayer)};
    }));
    EXPECT_EQ(local->observing().size(), 3u);
    EXPECT_TRUE(net::NetworkClient::FindSpawned(Id(far)));
    EXPECT_EQ(a.strays, 0);
    a.session.Disconnect();
}

}  // namespace
