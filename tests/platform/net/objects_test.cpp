// Networked objects between a server and a client in one process (ENet on 127.0.0.1, or the host's
// loopback): spawn order, synchronised state, remote calls, scene changes and the authenticator contract.
#include <gtest/gtest.h>

#include "platform/engine/SceneManager.h"
#include "tests/platform/net/NetFixture.h"

namespace {

// Ties the two ends together: MakeServerObject stamps it on the identity, and the client's spawn
// handlers are registered under the same number. If they differed, a spawn would find no handler
// to build the copy.
constexpr uint32_t kAsset = 42;

// One class plays both ends, told apart by the constructor flag. Lifecycle callbacks, state reads,
// variable hooks and dictionary changes go as text into a journal the test owns, so a test can
// compare a whole sequence of events with one vector and catch wrong order as well as missing
// calls.
class Probe : public net::NetworkBehaviour {
  public:
    // The journal is borrowed and must outlive the component. The callbacks capture this, so a
    // Probe has to stay at the address where it was built.
    Probe(std::vector<std::string>* journal, bool server) : journal_(journal) {
        syncInterval = 0;
        RegisterSyncVar(health);
        RegisterSyncObject(scores);
        // Only the server registers the list here. The client does it in OnSpawnHook, so both ends
        // still finish with the same order, scores and then items, and neither registers the list
        // twice.
        if (server) RegisterSyncObject(items);
        // The operation is written as its number. Setting a new key 2 gives "score op 0 2=two",
        // and removing key 1 gives "score op 5 1=one", so a removal reports the value that was
        // taken out.
        scores.callback = [this](net::SyncOp op, const int32_t& k, const std::string& v) {
            Note("score op " + std::to_string(static_cast<int>(op)) + " " + std::to_string(k) + "=" + v);
        };
    }
    // The hook gets the old value and then the new one. A client copy starts at 100, so an initial
    // state that carries 80 is noted as "hook 100->80".
    net::SyncVar<int32_t> health{100, [this](const int32_t& o, const int32_t& n) {
                                     Note("hook " + std::to_string(o) + "->" + std::to_string(n));
                                 }};
    net::SyncDictionary<int32_t, std::string> scores;
    net::SyncList<std::string> items;
    // This has to run before the initial state is read. If it came later, the list would not be
    // registered when its content arrives, and "start client items=2" could not come out.
    void OnSpawnHook() override {
        Note("spawn hook");
        RegisterSyncObject(items);  // the client registers what the initial state fills
    }
    // The note is written before the base class reads, so hooks fired during the read follow it in
    // the journal. The base call does the actual reading and must get the same reader and flag.
    void OnDeserialize(net::NetworkReader& r, bool initial) override {
        Note(initial ? "initial state" : "delta state");
        NetworkBehaviour::OnDeserialize(r, initial);
    }
    void OnStartServer() override { Note("start server"); }
    void OnStopServer() override { Note("stop server"); }
    // Recording the size here shows whether the list was already filled when the callback ran: 2
    // on a remote client whose server object holds two items, 0 on a host whose list is empty.
    void OnStartClient() override { Note("start client items=" + std::to_string(items.size())); }
    void OnStopClient() override { Note("stop client"); }
    void OnStartAuthority() override { Note("start authority"); }
    void OnStartLocalPlayer() override { Note("start local player"); }
    std::vector<std::string> calls;

  private:
    void Note(std::string s) { journal_->push_back(std::move(s)); }
    std::vector<std::string>* journal_;
};

// GoogleTest builds a new fixture for each test, so the journals start empty every time. On a host
// one object plays both roles, and its client callbacks land in serverJournal too.
class NetObjects : public nettest::NetTest {
  protected:
    std::vector<std::string> serverJournal, clientJournal;
    net::EnetTransport clientTransport{nettest::FastEnet()};

    // Builds the object without spawning it. The caller fills in its state first and then passes
    // it to Spawn, or a player factory returns it.
    eng::GameObject* MakeServerObject() {
        auto* go = eng::GameObject::Create("Thing");
        go->AddComponent<net::NetworkIdentity>()->assetId = kAsset;
        go->AddComponent<Probe>(&serverJournal, true);
        return go;
    }
    // Needs a listening server without other connections. It does not call Ready, so tests can
    // prepare objects first. A failed ASSERT leaves only this helper, not the test that called it.
    void ConnectClient(uint16_t port) {
        // Registered before connecting, so no spawn can arrive while the handler is still missing.
        // The copy writes to the client journal and is built with the server flag off.
        net::NetworkClient::RegisterSpawnHandler(kAsset, [this](const net::SpawnMessage&) {
            auto* go = eng::GameObject::Create("ThingCopy");
            go->AddComponent<net::NetworkIdentity>();
            go->AddComponent<Probe>(&clientJournal, false);
            return go;
        });
        ASSERT_TRUE(net::NetworkClient::Connect(&clientTransport, "127.0.0.1", port));
        ASSERT_TRUE(Pump([] { return net::NetworkClient::isConnected(); }));
        // The client may see the connection before the server lists it. Tests take
        // connections().begin() right after this helper, so the server side has to be awaited as
        // well.
        ASSERT_TRUE(Pump([] { return net::NetworkServer::connections().size() == 1; }));
    }
    // Returns null while the object is unknown to the client or carries no Probe, which lets tests
    // poll it inside Pump.
    static Probe* ClientCopy(uint32_t netId) {
        auto* id = net::NetworkClient::FindSpawned(netId);
        return id ? id->GetComponent<Probe>() : nullptr;
    }
};

// State set before the spawn, a change made between the spawn and Ready, and changes made
// afterwards are followed to the client, and each stage is compared with the client journal.
TEST_F(NetObjects, SpawnRunsTheHookBeforeTheInitialStateAndSyncsChanges) {
    uint16_t port = StartEchoServer();
    ConnectClient(port);
    auto* go = MakeServerObject();
    auto* probe = go->GetComponent<Probe>();
    probe->items.Add("sword");
    probe->scores.Set(1, "one");
    probe->health = 80;
    // The second argument makes that connection the owner, which is why the client later notes
    // "start authority" and its copy reports isOwned.
    ASSERT_TRUE(net::NetworkServer::Spawn(go, net::NetworkServer::connections().begin()->second.get()));
    uint32_t netId = go->GetComponent<net::NetworkIdentity>()->netId();
    // Holds as long as ids count from 1 at the start of the test and nothing else has been spawned
    // before.
    EXPECT_EQ(netId, 1u);
    // The client is not ready yet, so its initial state will already contain this item, while the
    // list has also recorded the addition as a change. The size check further down covers that
    // overlap.
    probe->items.Add("shield");  // after the spawn: goes out as a change
    ASSERT_TRUE(net::NetworkClient::Ready());
    ASSERT_TRUE(Pump([&] { return ClientCopy(netId) != nullptr; }));
    // Exact order matters: registration, reading, the variable's hook, and only then the start
    // callbacks, which see complete state. Authority comes last.
    EXPECT_EQ(clientJournal, (std::vector<std::string>{"spawn hook", "initial state", "hook 100->80",
                                                       "start client items=2", "start authority"}));
    auto* copy = ClientCopy(netId);
    EXPECT_TRUE(copy->isOwned());
    EXPECT_FALSE(copy->isServer());
    EXPECT_EQ(copy->items[1], "shield");

    EXPECT_EQ(copy->scores.TryGet(1), "one");

    // Emptied so that the next comparison covers the later changes alone.
    clientJournal.clear();
    probe->health = 10;
    probe->items.Set(0, "axe");
    probe->scores.Set(2, "two");
    probe->scores.Remove(1);
    // Waiting for health alone is enough because all four changes travel in one update, as the
    // single "delta state" entry below confirms. The list has no callback, so its change leaves no
    // entry.
    ASSERT_TRUE(Pump([&] { return copy->health.get() == 10; }));
    EXPECT_EQ(copy->items[0], "axe");
    EXPECT_FALSE(copy->scores.Contains(1));
    EXPECT_EQ(copy->scores.TryGet(2), "two");
    // Applying "shield" from both the initial state and the recorded change would give 3.
    EXPECT_EQ(copy->items.size(), 2u) << "the change the initial state already held is not applied twice";
    EXPECT_EQ(clientJournal, (std::vector<std::string>{"delta state", "hook 80->10", "score op 0 2=two",
                                                       "score op 5 1=one"}));

    // Unspawn removes it on the client.
    net::NetworkServer::Destroy(go);
    // Once the id is gone from the client's table, neither copy nor probe may be used any more;
    // the checks that follow read only the journals.
    ASSERT_TRUE(Pump([&] { return net::NetworkClient::FindSpawned(netId) == nullptr; }));
    EXPECT_EQ(clientJournal.back(), "stop client");
    EXPECT_EQ(serverJournal.back(), "stop server");
}

// One command, one call to all observers and one call to a single connection are sent with the
// same arguments. The handlers append to one vector, so a call that slips past a permission check
// shows up as an extra entry.
TEST_F(NetObjects, RemoteCallsInAllThreeDirectionsWithPermissions) {
    uint16_t port = StartEchoServer();
    std::vector<std::string> got;
    net::RemoteCalls::RegisterCommand<Probe>(
        "nettest.Probe::CmdSay", [&](Probe& p, net::NetworkReader& r, net::NetworkConnectionToClient* from) {
            got.push_back("cmd " + r.ReadString().value_or("") + " on " + std::to_string(p.netId()) +
                          " from " + std::to_string(from->connectionId()));
        });
    net::RemoteCalls::RegisterRpc<Probe>("nettest.Probe::RpcSay", [&](Probe&, net::NetworkReader& r) {
        got.push_back("rpc " + r.ReadString().value_or(""));
    });
    net::RemoteCalls::RegisterTargetRpc<Probe>(
        "nettest.Probe::TargetSay",
        [&](Probe&, net::NetworkReader& r) { got.push_back("target " + r.ReadString().value_or("")); });
    ConnectClient(port);
    auto* conn = net::NetworkServer::connections().begin()->second.get();
    auto* mine = MakeServerObject();
    auto* theirs = MakeServerObject();
    // The first object belongs to the client and the second to nobody, which gives the ownership
    // checks one case of each kind.
    ASSERT_TRUE(net::NetworkServer::Spawn(mine, conn));
    ASSERT_TRUE(net::NetworkServer::Spawn(theirs));
    net::NetworkClient::Ready();
    ASSERT_TRUE(Pump([] { return net::NetworkClient::spawned().size() == 2; }));
    uint32_t mineId = mine->GetComponent<net::NetworkIdentity>()->netId();
    uint32_t theirsId = theirs->GetComponent<net::NetworkIdentity>()->netId();

    net::NetworkWriter args;
    args.WriteString(std::string_view("hi"));
    EXPECT_TRUE(ClientCopy(mineId)->SendCommand("nettest.Probe::CmdSay", args));
    // Not owned: refused on the client, and a forced send is dropped by the server.
    EXPECT_FALSE(ClientCopy(theirsId)->SendCommand("nettest.Probe::CmdSay", args));
    // The last argument turns off the client's own ownership check, so the call does go out and
    // returns true. The refusal then has to come from the server, seen as the warning awaited
    // below.
    EXPECT_TRUE(ClientCopy(theirsId)->SendCommand("nettest.Probe::CmdSay", args, 0, false));
    EXPECT_TRUE(mine->GetComponent<Probe>()->SendRpc("nettest.Probe::RpcSay", args));
    // With false as the last argument the owner is left out. The client owns this object and is
    // its only observer, so nobody remains to receive the call.
    EXPECT_FALSE(mine->GetComponent<Probe>()->SendRpc("nettest.Probe::RpcSay", args, 0, false))
        << "the only observer is the owner";
    // Succeeds although the connection does not own this object: calls from the server to a client
    // need no ownership.
    EXPECT_TRUE(theirs->GetComponent<Probe>()->SendTargetRpc(conn, "nettest.Probe::TargetSay", args));
    // Waits for the three permitted calls and for the server's warning, so both outcomes have
    // happened before anything is compared.
    ASSERT_TRUE(Pump([&] { return got.size() >= 3 && log->Contains("which does not own it"); }));
    // Extra frames give a wrongly accepted command time to run; it would appear as a fourth entry
    // and break the exact comparison.
    Frames(5);
    // Calls to the server and calls to the client have no fixed order between them. Sorting puts
    // "cmd", "rpc" and "target" in a known one.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"cmd hi on " + std::to_string(mineId) + " from " +
                                                 std::to_string(conn->connectionId()),
                                             "rpc hi", "target hi"}));
    // A client call for an object the client does not have.
    net::NetworkWriter w;
    // Built by hand and given straight to the client session, since the server has no object 777
    // through which to send it.
    net::Messages::Write(w, net::RpcMessage{777, 0, net::StableHash32("nettest.Probe::RpcSay"), {}});
    net::NetworkClient::session().HandleData(nettest::Framed(w.ToSpan()), 0);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "remote call for missing object 777 dropped"));
}

// Accepts twice, like an authenticator that confirms before and after answering; refuses uid "bad".
class TwiceAuthenticator : public net::NetworkAuthenticator {
  public:
    struct Request {
        static constexpr std::string_view kTypeName = "nettest.TwiceAuthenticator.Request";
        std::optional<std::string> uid;
        template <class S>
        void Serialize(S& s) {
            s.Value(uid);
        }
    };
    // Sent by the client half. The server half judges the value that arrives in the request, not
    // this member, even though one object plays both halves here.
    std::string uid = "good";
    // The final false lets the request through on a connection that is not yet authenticated. With
    // true it could never arrive, because accepting depends on it.
    void OnStartServer() override {
        net::NetworkServer::RegisterHandler<Request>(
            [this](net::NetworkConnectionToClient& c, Request& r) {
                if (r.uid == "bad") {
                    ServerReject(c);
                    return;
                }
                // Stored before accepting, so code that runs on acceptance can already read it.
                // Readers must ask for exactly std::string.
                c.authenticationData = *r.uid;
                ServerAccept(c);
                ServerAccept(c);
            },
            false);
    }
    void OnStopServer() override { net::NetworkServer::UnregisterHandler<Request>(); }
    // The request goes out first, and the client then accepts on its own side without waiting for
    // the server's answer.
    void OnClientAuthenticate() override {
        net::NetworkClient::Send(Request{uid});
        ClientAccept();
    }
};

// Each override counts and then calls the base class, which must stay in place because the normal
// connect, disconnect and scene handling happens there.
class CountingManager : public net::NetworkManager {
  public:
    int serverConnects = 0, clientConnects = 0, disconnects = 0, sceneChanges = 0;
    void OnServerConnect(net::NetworkConnectionToClient& c) override {
        ++serverConnects;
        NetworkManager::OnServerConnect(c);
    }
    void OnServerDisconnect(net::NetworkConnectionToClient& c) override {
        ++disconnects;
        NetworkManager::OnServerDisconnect(c);
    }
    void OnClientConnect() override {
        ++clientConnects;
        NetworkManager::OnClientConnect();
    }
    void OnClientSceneChanged() override {
        ++sceneChanges;
        NetworkManager::OnClientSceneChanged();
    }
};

// A manager on an object of its own, to serve on a free port over a fast ENet transport.
CountingManager* MakeManager() {
    auto* m = eng::GameObject::Create("Manager")->AddComponent<CountingManager>();
    // Port 0 lets the system pick a free one, so tests do not collide. The real number is read
    // from ServerPort after the start.
    m->networkPort = 0;
    m->SetTransport(std::make_unique<net::EnetTransport>(nettest::FastEnet()));
    return m;
}

// The client is driven directly through NetworkClient, not the manager, so the test itself calls
// the authenticator's client half from onConnected.
TEST_F(NetObjects, AuthenticatorGatesTheConnectionAndConnectRunsPerAccept) {
    auto* m = MakeManager();
    auto* auth = m->gameObject()->AddComponent<TwiceAuthenticator>();
    m->authenticator = auth;
    m->autoCreatePlayer = false;
    ASSERT_TRUE(m->StartServer());
    EXPECT_EQ(m->mode(), net::NetworkManagerMode::ServerOnly);
    uint16_t port = m->GetTransport()->ServerPort();

    // Accepted: connect handling ran once per accept; the client got ready.
    net::NetworkClient::onConnected = [auth] { auth->OnClientAuthenticate(); };
    net::NetworkClient::Connect(&clientTransport, "127.0.0.1", port);
    // Two accepts for one connection give two connect calls, while the disconnect below is counted
    // once.
    ASSERT_TRUE(Pump([&] { return m->serverConnects == 2; }));
    auto* conn = net::NetworkServer::connections().begin()->second.get();
    EXPECT_TRUE(conn->isAuthenticated());
    EXPECT_EQ(std::any_cast<std::string>(conn->authenticationData), "good");
    net::NetworkClient::Ready();
    ASSERT_TRUE(Pump([&] { return conn->isReady(); }));
    net::NetworkClient::Disconnect();
    ASSERT_TRUE(Pump([&] { return m->disconnects == 1; }));

    // Refused: disconnected, never counted as connected.
    auth->uid = "bad";
    net::EnetTransport second(nettest::FastEnet());
    bool refused = false;
    net::NetworkClient::Connect(&second, "127.0.0.1", port);
    net::NetworkClient::onConnected = [auth] { auth->OnClientAuthenticate(); };
    // Both callbacks are in place before the next Pump runs any frames, so the refusal cannot go
    // unnoticed.
    net::NetworkClient::onDisconnected = [&] { refused = true; };
    ASSERT_TRUE(Pump([&] { return refused; }));
    // Still the two from the accepted client: a rejected connection does not reach
    // OnServerConnect.
    EXPECT_EQ(m->serverConnects, 2);
    m->StopServer();
}

// One process is server and client at once. The test follows the player object, the readiness of
// the local connection and the number of scene builds through a change of scene and back to
// offline.
TEST_F(NetObjects, HostModeSceneChangeRoundTrip) {
    int built = 0;
    eng::SceneManager::AddScene(1, "Arena", [&] { ++built; });
    auto* m = MakeManager();
    m->playerFactory = [this](net::NetworkConnectionToClient&) { return MakeServerObject(); };
    ASSERT_TRUE(m->StartHost());
    EXPECT_EQ(m->mode(), net::NetworkManagerMode::Host);
    ASSERT_TRUE(Pump([] { return net::NetworkClient::localPlayer() != nullptr; }));
    auto* player = net::NetworkClient::localPlayer();
    EXPECT_TRUE(player->isServer());
    EXPECT_TRUE(player->isClient());
    EXPECT_TRUE(player->isLocalPlayer());
    EXPECT_TRUE(net::NetworkServer::localConnection()->isLocal());
    // There is no "spawn hook" or "initial state" entry: the host's client uses the server's own
    // object, so there is nothing to copy.
    EXPECT_EQ(serverJournal, (std::vector<std::string>{"start server", "start client items=0",
                                                       "start authority", "start local player"}));

    // On a host the server's own change runs the hook (the client reads no state).
    serverJournal.clear();
    // The hook runs during the assignment; the journal is compared without a frame in between.
    player->GetComponent<Probe>()->health = 55;
    EXPECT_EQ(serverJournal, (std::vector<std::string>{"hook 100->55"}));

    m->ServerChangeScene("Arena");
    // Readiness is withdrawn at once, before the scene is loaded, and comes back only after the
    // client side has followed.
    EXPECT_FALSE(net::NetworkServer::localConnection()->isReady());
    ASSERT_TRUE(
        Pump([&] { return m->sceneChanges == 1 && net::NetworkServer::localConnection()->isReady(); }));
    EXPECT_EQ(built, 1) << "the host's client does not load the scene a second time";
    EXPECT_EQ(net::NetworkManager::networkSceneName, "Arena");
    // The player was destroyed by the scene load; the client asked for a new one.
    ASSERT_TRUE(Pump([] { return net::NetworkClient::localPlayer() != nullptr; }));
    m->StopHost();
    EXPECT_EQ(m->mode(), net::NetworkManagerMode::Offline);
    EXPECT_FALSE(net::NetworkServer::active());
    EXPECT_FALSE(net::NetworkClient::active());
}

// Server and client share one manager and one scene table but are linked over ENet, so the client
// counts as remote and loads the scene itself.
TEST_F(NetObjects, RemoteClientFollowsSceneChange) {
    int built = 0;
    eng::SceneManager::AddScene(1, "Arena", [&] { ++built; });
    auto* m = MakeManager();
    m->autoCreatePlayer = false;
    ASSERT_TRUE(m->StartServer());
    uint16_t port = m->GetTransport()->ServerPort();
    // Malformed addresses are refused; the same manager is also the client's in this one process.
    for (const char* bad : {"enet://127.0.0.1", "127.0.0.1:", ":7777", "127.0.0.1:70000", "127.0.0.1:7x"})
        EXPECT_FALSE(m->StartClient(std::string(bad))) << bad;
    ASSERT_TRUE(m->StartClient("enet://127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(
        Pump([&] { return m->clientConnects == 1 && net::NetworkServer::connections().size() == 1; }));
    auto* conn = net::NetworkServer::connections().begin()->second.get();
    // The test never calls Ready: a client started through the manager reports ready by itself.
    ASSERT_TRUE(Pump([&] { return conn->isReady(); }));
    m->ServerChangeScene("Arena");
    EXPECT_FALSE(conn->isReady());
    ASSERT_TRUE(Pump([&] { return m->sceneChanges == 1 && conn->isReady(); }));
    EXPECT_EQ(built, 2) << "server and remote client each load it";
    m->StopClient();
    m->StopServer();
}

// The scene change comes first and the client second, so the client has to learn of the scene on
// joining and must still hold the object after its own load.
TEST_F(NetObjects, ClientJoiningAfterASceneChangeLoadsItThenGetsTheObjects) {
    int built = 0;
    eng::SceneManager::AddScene(1, "Arena", [&] { ++built; });
    auto* m = MakeManager();
    m->autoCreatePlayer = false;
    ASSERT_TRUE(m->StartServer());
    m->ServerChangeScene("Arena");
    ASSERT_TRUE(Pump([&] { return built == 1; }));
    auto* thing = MakeServerObject();
    eng::DontDestroyOnLoad(thing);  // the client's load runs in this same process
    ASSERT_TRUE(net::NetworkServer::Spawn(thing));
    uint32_t netId = thing->GetComponent<net::NetworkIdentity>()->netId();
    net::NetworkClient::RegisterSpawnHandler(kAsset, [this](const net::SpawnMessage&) {
        auto* copy = eng::GameObject::Create("ThingCopy");
        copy->AddComponent<net::NetworkIdentity>();
        copy->AddComponent<Probe>(&clientJournal, false);
        return copy;
    });
    ASSERT_TRUE(m->StartClient("127.0.0.1", m->GetTransport()->ServerPort()));
    // Waits for both the client's scene load and the object, since either one alone would leave
    // the order between them untested.
    ASSERT_TRUE(Pump([&] { return m->sceneChanges == 1 && ClientCopy(netId) != nullptr; }));
    // A copy created too early and then lost to the scene load would be gone after these frames,
    // which is why it is looked up again below.
    Frames(10);
    EXPECT_EQ(built, 2);
    EXPECT_EQ(net::NetworkManager::networkSceneName, "Arena");
    ASSERT_NE(ClientCopy(netId), nullptr) << "the object is there after the client's own scene load";
    EXPECT_EQ(ClientCopy(netId)->health.get(), 100);
    m->StopClient();
    m->StopServer();
}

}  // namespace
