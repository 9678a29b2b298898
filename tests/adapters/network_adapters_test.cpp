// The network adapters over real server and client connections on 127.0.0.1 (one process: the manager's
// server, and its client connected to it over ENet), driven by native and C# classes.
#include "tests/adapters/AdapterFixture.h"

namespace adaptertest {
namespace {

class NetworkAdapters : public AdapterTest, public ::testing::WithParamInterface<Kind> {
  protected:
    // The server's tank (made while the process is server only: server instance only) and the client's copy
    // (made by the spawn function while it is client only: client instance only).
    void StartTank(const std::string& clientClass = "Tank") {
        manager = MakeManager();
        ASSERT_TRUE(manager->StartServer());
        auto* go = eng::GameObject::Create("ServerTank");
        go->AddComponent<net::NetworkIdentity>()->assetId = kTankAsset;
        serverIl = go->AddComponent<NetworkBehaviourILRuntime>();
        serverIl->RegisterSyncVar(score);
        score = 5;
        serverTank = AddAdapter<NetworkBehaviourAdapter>(go, clientClass, "Tank");
        net::RemoteCalls::RegisterCommand<NetworkBehaviourAdapter>(
            "Game.Tank::CmdFire",
            [](NetworkBehaviourAdapter& a, net::NetworkReader& r, net::NetworkConnectionToClient*) {
                int32_t n = r.ReadInt32();
                auto* t = a.ServerInstance().As<ServerTank>();
                t->hp->Set(0, (*t->hp)[0] - n);
                net::NetworkWriter w;
                w.WriteInt32(n);
                a.SendRpc("Game.Tank::RpcHit", w, 0, true);
            });
        // A command through NetworkBehaviourILRuntime: the score goes up and the sender alone is told.
        net::RemoteCalls::RegisterCommand<NetworkBehaviourILRuntime>(
            "Game.Tank::CmdBoost", [this](NetworkBehaviourILRuntime&, net::NetworkReader& r,
                                          net::NetworkConnectionToClient* sender) {
                int32_t n = r.ReadInt32();
                score = score.get() + n;
                net::NetworkWriter w;
                w.WriteInt32(n);
                serverTank->SendTargetRpc(sender, "Game.Tank::RpcBoosted", w, 0);
            });
        if (GetParam() == Kind::CSharp)
            domain->InvokeStatic("HotFixCodePP.Tank", "Setup");
        else
            net::RemoteCalls::RegisterRpc<NetworkBehaviourAdapter>(
                "Game.Tank::RpcHit", [](NetworkBehaviourAdapter& a, net::NetworkReader& r) {
                    std::get<NativeInstance>(a.clientInstance()).As<NativeTank>()->lastHit = r.ReadInt32();
                });
        if (GetParam() == Kind::Native)
            net::RemoteCalls::RegisterTargetRpc<NetworkBehaviourAdapter>(
                "Game.Tank::RpcBoosted", [](NetworkBehaviourAdapter& a, net::NetworkReader& r) {
                    std::get<NativeInstance>(a.clientInstance()).As<NativeTank>()->boosted = r.ReadInt32();
                });
        net::NetworkClient::RegisterSpawnHandler(kTankAsset, [this, clientClass](const net::SpawnMessage&) {
            auto* c = eng::GameObject::Create("ClientTank");
            c->AddComponent<net::NetworkIdentity>()->assetId = kTankAsset;
            c->AddComponent<NetworkBehaviourILRuntime>();
            clientTank = AddAdapter<NetworkBehaviourAdapter>(c, clientClass, "Tank");
            return c;
        });
        ASSERT_TRUE(manager->StartClient("127.0.0.1", Port(manager)));
        ASSERT_TRUE(Pump([] {
            auto& all = net::NetworkServer::connections();
            return !all.empty() && all.begin()->second->isReady();
        }));
        ASSERT_TRUE(net::NetworkServer::Spawn(go, net::NetworkServer::connections().begin()->second.get()));
        ASSERT_TRUE(Pump([this] { return clientTank != nullptr && clientTank->isClient(); }));
    }
    std::string ClientState() {
        return Text(HotFixFunctionHelper::DoFunction(clientTank->clientInstance(), "Tank", "State"));
    }

    net::NetworkManager* manager = nullptr;
    NetworkBehaviourAdapter* serverTank = nullptr;
    NetworkBehaviourAdapter* clientTank = nullptr;
    NetworkBehaviourILRuntime* serverIl = nullptr;
    net::SyncVar<int32_t> score{0};
};

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkAdapters, ::testing::Values(Kind::Native, Kind::CSharp), KindName);
;

TEST_P(NetworkAdapters, ATankSynchronisesAndCallsBothWays) {
    UseKind(GetParam());
    StartTank();
    NativeInstance held = serverTank->ServerInstance();  // outlives the object when it goes at the stop
    auto* server = held.As<ServerTank>();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(serverTank->clientInstance()));
    EXPECT_FALSE(clientTank->ServerInstance());
    EXPECT_EQ(server->starts, 1);
    EXPECT_EQ(server->serializes, 1);
    // The spawn: the list registered before the initial state, the appended spawn data read after the
    // standard part, then the start and the authority.
    EXPECT_EQ(Journal(GetParam()),
              "RegisterSyncObj 1;OnDeserialize spawn-extra hp=100;OnStartClient;OnStartAuthority;");
    EXPECT_EQ(ClientState(), "100 0 5 0 spawn-extra");

    // A command to the server, a client call back, the list's change and the variable's delta.
    HotFixArgs thirty{int64_t{30}};
    HotFixFunctionHelper::DoFunction(clientTank->clientInstance(), "Tank", "Fire", &thirty);
    HotFixArgs four{int64_t{4}};
    HotFixFunctionHelper::DoFunction(clientTank->clientInstance(), "Tank", "Boost", &four);
    ASSERT_TRUE(Pump([this] { return ClientState() == "70 30 9 4 spawn-extra"; })) << ClientState();
    EXPECT_EQ(server->serializes, 1);  // delta states carry the standard part only
    EXPECT_EQ(clientTank->GetSyncObjCnt(), 1);
    EXPECT_THROW(clientTank->GetSyncObject(1), std::out_of_range);
    EXPECT_THROW(clientTank->GetSyncObject(-1), std::out_of_range);
    // A component without synchronised objects says so instead of naming a range 0..-1.
    auto* bare = eng::GameObject::Create("Bare")->AddComponent<NetworkBehaviourAdapter>();
    try {
        bare->GetSyncObject(0);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "GetSyncObject: index 0: the component has no synchronised objects");
    }
    if (GetParam() == Kind::CSharp) {
        EXPECT_EQ(Text(HotFixFunctionHelper::DoFunction(clientTank->clientInstance(), "Tank", "Faults")),
                  "same ArgumentOutOfRangeException GetSyncObject: index 1 is outside 0..0");
        // Spawned with the client's connection as its owner: owned there, not its player.
        EXPECT_EQ(Text(HotFixFunctionHelper::DoFunction(clientTank->clientInstance(), "Tank", "Roles")),
                  "server=False client=True owned=True player=False");
    }

    manager->StopClient();
    EXPECT_EQ(Journal(GetParam()), "OnStopClient;");
    manager->StopServer();
    EXPECT_EQ(server->stops, 1);
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// The client's adapter destroyed on its own while its object stays spawned: later state and the stop reach
// the object's other component only, and nothing touches the freed adapter.
TEST_P(NetworkAdapters, AnAdapterDestroyedAloneIsLeftOut) {
    UseKind(GetParam());
    StartTank();
    eng::GameObject* clientObject = clientTank->gameObject();
    eng::Destroy(clientTank);
    Frames(2);  // gone and freed
    score = 12;
    int32_t seen = 0;
    clientObject->GetComponent<NetworkBehaviourILRuntime>()->delegateMethodSyncVarsFun =
        [&seen](eng::GameObject*, net::NetworkReader& r, bool initial) {
            // A delta starts with the mask of changed variables.
            if (initial || (r.ReadUInt64() & 1) != 0) seen = r.ReadInt32();
        };
    ASSERT_TRUE(Pump([&] { return seen == 12; }));
    manager->StopClient();
    Frames(2);
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// On a host one component has both instances: the server start reaches the server instance, the client start
// the client instance; the host's client reads no state, so no spawn hook either.
TEST_P(NetworkAdapters, InHostModeOneComponentGetsBothStarts) {
    UseKind(GetParam());
    manager = MakeManager();
    ASSERT_TRUE(manager->StartHost());
    auto* go = eng::GameObject::Create("HostTank");
    go->AddComponent<net::NetworkIdentity>()->assetId = kTankAsset;
    auto* tank = AddAdapter<NetworkBehaviourAdapter>(go, "Tank", "Tank");
    NativeInstance held = tank->ServerInstance();
    ASSERT_FALSE(std::holds_alternative<std::monostate>(tank->clientInstance()));
    ASSERT_TRUE(Pump([] {
        auto* local = net::NetworkServer::localConnection();
        return local != nullptr && local->isReady();
    }));
    ASSERT_TRUE(net::NetworkServer::Spawn(go, net::NetworkServer::localConnection()));
    ASSERT_TRUE(Pump([&] { return tank->isClient(); }));
    Frames(2);
    EXPECT_EQ(held.As<ServerTank>()->starts, 1);
    EXPECT_EQ(Journal(GetParam()), "OnStartClient;OnStartAuthority;");
}

// A client class with none of the networked methods: the spawn forwards nothing (a native class logs each
// missing method, a C# class is skipped silently) and the state is still read.
TEST_P(NetworkAdapters, MissingInstanceMethodsAreSkipped) {
    UseKind(GetParam());
    StartTank("Mute");
    EXPECT_EQ(clientTank->GetSyncObjCnt(), 0);
    EXPECT_EQ(log->Contains(eng::LogSeverity::Error, "can not find method HotFixCodePP.Mute"),
              GetParam() == Kind::Native);
    score = 11;
    auto* il = clientTank->gameObject()->GetComponent<NetworkBehaviourILRuntime>();
    EXPECT_FALSE(il->delegateMethodSyncVarsFun);  // unset: nothing is read
    Frames(5);
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// The manager adapter: server instance at server start, client instance at client start, the deciding
// methods and their faults.
TEST_F(AdapterTest, ManagerAdapterDecidesPlayersAndDisconnections) {
    struct Case {
        const char* server;
        bool player;
        const char* line;  // expected in the log
    };
    const Case cases[] = {
        {"Lobby", true, ""},
        {"EmptyLobby", false, ""},  // a missing method counts as false
        {"", false, ""},            // no server class: no players
        {"WrongLobby", false, "OnServerAddPlayer of Server.WrongLobby returned int, not a bool"},
    };
    UseKind(Kind::CSharp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        eng::Engine::Reset();
        log->Clear();
        Journal(Kind::Native);
        Journal(Kind::CSharp);
        auto* m = MakeManager<NetworkManagerAdapter>("Lobby", c.server);
        m->autoCreatePlayer = true;
        m->playerFactory = [](net::NetworkConnectionToClient&) {
            auto* p = eng::GameObject::Create("Player");
            p->AddComponent<net::NetworkIdentity>()->assetId = kPlayerAsset;
            return p;
        };
        net::NetworkClient::RegisterSpawnHandler(
            kPlayerAsset, [](const net::SpawnMessage&) { return eng::GameObject::Create("ClientPlayer"); });
        ASSERT_TRUE(m->StartServer());
        EXPECT_EQ(static_cast<bool>(m->ServerInstance()), c.server[0] != '\0');
        ASSERT_TRUE(m->StartClient("127.0.0.1", Port(m)));
        EXPECT_FALSE(std::holds_alternative<std::monostate>(m->clientInstance()));
        ASSERT_TRUE(Pump([&] {
            auto& all = net::NetworkServer::connections();
            return !all.empty() && all.begin()->second->isReady() && (!c.line[0] || log->Contains(c.line));
        }));
        Frames(10);
        auto* conn = net::NetworkServer::connections().begin()->second.get();
        EXPECT_EQ(static_cast<bool>(conn->identity.Get()), c.player);
        EXPECT_EQ(Journal(Kind::CSharp), "lobby made;OnClientConnect;");
        m->StopClient();
        EXPECT_EQ(Journal(Kind::CSharp), "OnStopClient;");
        ASSERT_TRUE(Pump([] { return net::NetworkServer::connections().empty(); }));
        // The standard disconnection handling (the player destroyed) runs only on a true answer.
        EXPECT_EQ(NativeJournal().find("disconnect") != std::string::npos, std::string(c.server) == "Lobby");
        m->StopServer();
    }
}

TEST_F(AdapterTest, RestartingTheServerReplacesTheServerInstance) {
    auto* m = MakeManager<NetworkManagerAdapter>("", "Lobby");
    ASSERT_TRUE(m->StartServer());
    NativeInstance first = m->ServerInstance();
    m->StopServer();
    EXPECT_TRUE(m->ServerInstance() == first);  // kept over the stop
    ASSERT_TRUE(m->StartServer());
    EXPECT_FALSE(m->ServerInstance() == first);
    EXPECT_EQ(Journal(Kind::Native), "server lobby made;server stopped;server lobby made;");
}

// Classes that do not resolve at the starts: logged, and the manager runs on without those instances.
TEST_F(AdapterTest, ManagerAdapterStartsWithoutInstancesItCannotMake) {
    UseKind(Kind::CSharp);
    auto* m = MakeManager<NetworkManagerAdapter>("Ghost", "Ghost");
    ASSERT_TRUE(m->StartServer());
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error,
                      "NetworkManagerAdapter: no server instance: native server class 'Server.Ghost' is "
                      "not registered"));
    ASSERT_TRUE(m->StartClient("127.0.0.1", Port(m)));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "NetworkManagerAdapter: no client instance: type "
                              "'HotFixCodePP.Ghost' is not loaded in the hot-fix domain"));
    EXPECT_EQ(m->mode(), net::NetworkManagerMode::ClientOnly);
    ASSERT_TRUE(Pump([] {
        auto& all = net::NetworkServer::connections();
        return !all.empty() && all.begin()->second->isReady();
    }));
    m->StopClient();
    m->StopServer();
    EXPECT_FALSE(net::NetworkServer::active());
}

// A C# login class with its native server half: "ann" is admitted, "bob" refused.
TEST_F(AdapterTest, AuthenticatorAdapterAdmitsOneUidAndRefusesAnother) {
    UseKind(Kind::CSharp);
    auto* m = MakeManager();
    auto* auth = MakeAdapter<NetworkAuthenticatorAdapter>("Auth", "Login", "Login");
    ASSERT_TRUE(auth->ServerInstance());  // offline at creation: both instances
    ASSERT_FALSE(std::holds_alternative<std::monostate>(auth->clientInstance()));
    m->authenticator = auth;
    ASSERT_TRUE(m->StartServer());
    struct Case {
        const char* uid;
        bool admitted;
        const char* journal;
    };
    for (const Case c :
         {Case{"ann", true, "response 0 welcome;"}, Case{"bob", false, "response 1 refused;stopped;"}}) {
        SCOPED_TRACE(c.uid);
        domain->InvokeStatic("HotFixCodePP.Probe", "SetUid", {std::string(c.uid)});
        ASSERT_TRUE(m->StartClient("127.0.0.1", Port(m)));
        if (c.admitted) {
            ASSERT_TRUE(Pump([] { return net::NetworkClient::connection()->isAuthenticated(); }));
            ASSERT_TRUE(Pump([] {
                auto& all = net::NetworkServer::connections();
                return !all.empty() && all.begin()->second->isAuthenticated();
            }));
            EXPECT_EQ(Journal(Kind::CSharp), c.journal);
            m->StopClient();
            Journal(Kind::CSharp);
        } else {
            ASSERT_TRUE(Pump([] { return !net::NetworkClient::active(); }));
            EXPECT_EQ(Journal(Kind::CSharp), c.journal);
        }
        ASSERT_TRUE(Pump([] { return net::NetworkServer::connections().empty(); }));
        EXPECT_EQ(Journal(Kind::Native), "login " + std::string(c.uid) + ";");
    }
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// In a client-only process the authenticator has no server instance; the server events do nothing.
TEST_F(AdapterTest, AuthenticatorInAClientOnlyProcessHasNoServerInstance) {
    auto* m = MakeManager();
    ASSERT_TRUE(m->StartClient("127.0.0.1", 1));
    auto* auth = AddAdapter<NetworkAuthenticatorAdapter>(eng::GameObject::Create("Auth"), "", "Login");
    EXPECT_FALSE(auth->ServerInstance());
    auth->OnStartServer();
    auth->OnStopServer();
    EXPECT_EQ(Journal(Kind::Native), "");
}

}  // namespace
}  // namespace adaptertest
