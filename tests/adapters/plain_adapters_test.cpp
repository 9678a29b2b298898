// NormalBehaviorAdapter and PPMonoBehaviourAdapter with native and C# classes: creation by mode, event
// forwarding, destruction, and the faults each takes its failure path for while other objects keep working.
#include "adapters/AdapterEnums.h"
#include "tests/adapters/AdapterFixture.h"

namespace adaptertest {
namespace {

class PlainAdapters : public AdapterTest, public ::testing::WithParamInterface<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, PlainAdapters, ::testing::Values(Kind::Native, Kind::CSharp), KindName);
;

TEST_P(PlainAdapters, ForwardsEachEngineEventToTheInstanceCallbacks) {
    UseKind(GetParam());
    auto* a = MakeAdapter<NormalBehaviorAdapter>("Hero", "Spinner");
    EXPECT_EQ(Journal(GetParam()), "made Hero Spinner;");
    EXPECT_FALSE(std::holds_alternative<std::monostate>(a->clientInstance()));
    EXPECT_FALSE(a->ServerInstance());  // no server class named
    Frames(3);
    EXPECT_EQ(Journal(GetParam()), "start Hero;");
    EXPECT_EQ(Int(HotFixFunctionHelper::DoFunction(a->clientInstance(), "Spinner", "Frames")), 3);

    // The client-only adapter: its data list, and a callback field emptied by the instance stops forwarding.
    auto* go = eng::GameObject::Create("Mono");
    go->SetActive(false);
    auto* m = go->AddComponent<PPMonoBehaviourAdapter>();
    m->data = {"a", "b"};
    go->SetActive(true);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(m->clientInstance()));  // added with no class name
    m->InitClientInstance("MonoSpinner");
    EXPECT_EQ(Journal(GetParam()), "made Mono data a,b;");
    HotFixValue first = m->clientInstance();
    m->InitClientInstance("Spinner");  // a second call renames but makes nothing
    EXPECT_EQ(m->ILClsName, "Spinner");
    EXPECT_TRUE(m->clientInstance() == first);
    Frames(5);
    EXPECT_EQ(Int(HotFixFunctionHelper::DoFunction(first, "MonoSpinner", "Frames")), 2);

    // Destruction: onDestroyAction, then both references are cleared (the mono adapter keeps its own).
    eng::DestroyImmediate(a->gameObject());
    EXPECT_EQ(Journal(GetParam()), "destroy Hero;");
    eng::DestroyImmediate(go);
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// Mode 1 makes only the server instance, mode 2 only the client instance, host both (server first); no
// manager counts as offline. The server class takes the "Server.{0}" rule; a dotted name is used as it is.
TEST_F(AdapterTest, InstancesFollowTheManagersMode) {
    struct Case {
        const char* what;
        int mode;  // -1: no manager
        const char* server;
        bool client;
        const char* made;
    };
    const Case cases[] = {
        {"no manager", -1, "Spinner", true, "made S Spinner;made S Spinner;"},
        {"server only", 1, "Spinner", false, "made S Spinner;"},
        {"client only", 2, "", true, "made S Spinner;"},
        {"host", 3, "Game.Spinner", true, "made S Spinner;made S Spinner;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::Engine::Reset();
        log->Clear();
        Journal(Kind::Native);
        net::NetworkManager* m = c.mode < 0 ? nullptr : MakeManager();
        if (c.mode == 1) {
            ASSERT_TRUE(m->StartServer());
        } else if (c.mode == 3) {
            ASSERT_TRUE(m->StartHost());
        } else if (c.mode == 2) {
            ASSERT_TRUE(m->StartClient("127.0.0.1", 1));  // connecting is enough for the mode
        }
        auto* a = MakeAdapter<NormalBehaviorAdapter>("S", "Spinner", c.server[0] ? c.server : "Spinner");
        EXPECT_EQ(Journal(Kind::Native), c.made);
        EXPECT_EQ(static_cast<bool>(a->ServerInstance()), c.mode != 2);
        EXPECT_EQ(!std::holds_alternative<std::monostate>(a->clientInstance()), c.client);
        if (a->ServerInstance()) {
            EXPECT_EQ(a->ServerType()->FullName(), std::string(c.server).find('.') != std::string::npos
                                                       ? std::string(c.server)
                                                       : "Server." + std::string(c.server));
        }
        EXPECT_EQ(log->Contains(eng::LogSeverity::Info, "NormalBehaviorAdapter on 'S': no network manager"),
                  c.mode < 0);
        if (m) m->StopHost();
    }
}

// Each fault takes its failure path with its log line; a healthy adapter beside it keeps counting frames.
TEST_P(PlainAdapters, FaultsAreContainedAndOtherObjectsKeepWorking) {
    UseKind(GetParam());
    const bool cs = GetParam() == Kind::CSharp;
    struct Case {
        const char* what;
        const char* il;
        const char* server;
        std::string line;  // in the engine's error log
        bool clientMade;
    };
    const Case cases[] = {
        {"server class not found", "Spinner", "Ghost",
         "Exception in Awake of NormalBehaviorAdapter on 'Bad': native server class 'Server.Ghost' is not "
         "registered",
         false},
        {"client class not found", "Ghost", "",
         cs ? "type 'HotFixCodePP.Ghost' is not loaded in the hot-fix domain"
            : "native class 'HotFixCodePP.Ghost' is not registered",
         false},
        {"client constructor throws", "Thrower", "",
         cs ? "System.InvalidOperationException: constructor refused" : "constructor refused", false},
        {"server constructor throws", "Spinner", "Thrower",
         "Exception in Awake of NormalBehaviorAdapter on 'Bad'", false},
        {"callback throws", "BadUpdate", "", "Exception in Update of NormalBehaviorAdapter on 'Bad'", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eng::Engine::Reset();
        log->Clear();
        auto* good = MakeAdapter<NormalBehaviorAdapter>("Good", "Spinner");
        auto* bad = MakeAdapter<NormalBehaviorAdapter>("Bad", c.il, c.server);
        Frames(3);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.line)) << c.line;
        EXPECT_EQ(!std::holds_alternative<std::monostate>(bad->clientInstance()), c.clientMade);
        EXPECT_EQ(Int(HotFixFunctionHelper::DoFunction(good->clientInstance(), "Spinner", "Frames")), 3);
        Journal(GetParam());
    }
}

TEST_F(AdapterTest, EveryAdapterCodeMatchesTheCompiledSdkAssembly) {
    EXPECT_EQ(hotfix::SharedEnumMismatches<AdapterCallback>(*domain), std::vector<std::string>{});
    EXPECT_EQ(hotfix::SharedEnumMismatches<AuthReport>(*domain), std::vector<std::string>{});
    EXPECT_EQ(hotfix::SharedEnumMismatches<SyncListKind>(*domain), std::vector<std::string>{});
    EXPECT_EQ(hotfix::SharedEnumMismatches<SyncListOp>(*domain), std::vector<std::string>{});
    EXPECT_EQ(hotfix::SharedEnumMismatches<RemoteCallKind>(*domain), std::vector<std::string>{});
}

// The C# faces of the synchronised lists, the writer and reader forms, and the data list.
TEST_F(AdapterTest, ManagedListsWriterAndDataWork) {
    UseKind(Kind::CSharp);
    auto text = [this](const char* method, const std::vector<hotfix::Value>& args = {}) {
        auto v = domain->InvokeStatic("HotFixCodePP.Probe", method, args);
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v)
                                                            : std::string("<none>");
    };
    EXPECT_EQ(text("Lists"), "2:aC 2.5 1:4 set;insert;get;");
    EXPECT_EQ(text("RoundTrip"), "-7 True hé True 0.25 1099511627776 end");
    EXPECT_EQ(text("AddAdapters"), "True none True");
    EXPECT_EQ(text("Interest"), "none True:grid True:distance False:distance False:distance True:none");
    EXPECT_EQ(Journal(Kind::CSharp), "made Added Spinner;made Added data ;");
    auto* m = MakeAdapter<PPMonoBehaviourAdapter>("Mono", "MonoSpinner");
    EXPECT_EQ(text("SetData", {std::get<hotfix::ObjectRef>(m->clientInstance())}), "x,y");
    EXPECT_EQ(m->data, (std::vector<std::string>{"x", "y"}));
}

// The networked adapters and parents from C#, and a server and its client started from C#: the client's
// callbacks in order, with the reason when the server goes.
TEST_F(AdapterTest, CSharpAddsNetworkedAdaptersAndRunsAServerAndAClient) {
    UseKind(Kind::CSharp);
    auto text = [this](const char* method) {
        auto v = domain->InvokeStatic("HotFixCodePP.Probe", method, {});
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v)
                                                            : std::string("<none>");
    };
    EXPECT_EQ(text("Parents"), "ParentA 2 True 3 4 True");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "to itself or one of its descendants"));
    EXPECT_EQ(text("AddNetworkAdapters"), "True Mute True 127.0.0.1:0 False 0 refused");
    Journal(Kind::CSharp);
    auto* manager = dynamic_cast<NetworkManagerAdapter*>(net::NetworkManager::singleton());
    ASSERT_NE(manager, nullptr);
    manager->SetTransport(std::make_unique<net::EnetTransport>(FastEnet()));
    auto started = domain->InvokeStatic("HotFixCodePP.Probe", "StartServerAndClient", {});
    ASSERT_TRUE(started && std::holds_alternative<int64_t>(*started));
    const int64_t code = std::get<int64_t>(*started);
    EXPECT_GT(code / 10, 0);  // the port
    EXPECT_EQ(code % 10, 2);  // a client to its own server leaves the manager in client-only mode
    std::string journal;
    auto noted = [&](const char* what) {
        journal += Journal(Kind::CSharp);
        return journal.find(what) != std::string::npos;
    };
    ASSERT_TRUE(Pump([&] { return noted("OnClientConnect"); })) << journal;
    manager->StopServer();
    ASSERT_TRUE(Pump([&] { return noted("OnStopClient"); })) << journal;
    EXPECT_NE(journal.find("lobby made;OnClientConnect;OnClientError the server at 127.0.0.1:"),
              std::string::npos)
        << journal;
    EXPECT_NE(
        journal.find(
            " is gone (it closed the connection or stopped answering);OnClientDisconnect;OnStopClient;"),
        std::string::npos)
        << journal;
}

// Players from C#: the manager's factory makes a connection's player, which the client builds with its spawn
// handler and sees as its own; a factory that returns null, throws or returns an object without an identity
// leaves the connection without a player, with a line that says which, and the server runs on.
TEST_F(AdapterTest, CSharpPlayerFactoryMakesPlayersAndItsFaultsLeaveTheConnectionWithoutOne) {
    UseKind(Kind::CSharp);
    auto call = [this](const char* method, const std::vector<hotfix::Value>& args = {}) {
        auto v = domain->InvokeStatic("HotFixCodePP.Probe", method, args);
        if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
        if (v && std::holds_alternative<bool>(*v)) return std::string(std::get<bool>(*v) ? "true" : "false");
        return std::string("<none>");
    };
    struct Case {
        const char* fault;
        const char* logged;  // nullptr: no line
        const char* report;
    };
    const Case cases[] = {
        {"ok", nullptr, "server player=Player True; localPlayer=PlayerCopy asset 7 local=True owned=True"},
        {"null", "NetworkManagerAdapter.playerFactory returned no object for connection 1",
         "server player=null; localPlayer=null"},
        {"throw", "NetworkManagerAdapter.playerFactory failed for connection 1 (127.0.0.1:",
         "server player=null; localPlayer=null"},
        {"bare",
         "NetworkManagerAdapter.playerFactory returned Bare, which has no NetworkIdentity, for connection 1",
         "server player=null; localPlayer=null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(call("MakePlayerManager", {std::string(c.fault)}), "True True True");
        auto* manager = dynamic_cast<NetworkManagerAdapter*>(net::NetworkManager::singleton());
        ASSERT_NE(manager, nullptr);
        manager->SetTransport(std::make_unique<net::EnetTransport>(FastEnet()));
        auto started = domain->InvokeStatic("HotFixCodePP.Probe", "StartServerAndClient", {});
        ASSERT_TRUE(started && std::holds_alternative<int64_t>(*started) && std::get<int64_t>(*started) > 0);
        std::string journal;
        ASSERT_TRUE(Pump([&] {
            journal += Journal(Kind::CSharp);
            return journal.find("factory for connection 1;") != std::string::npos &&
                   journal.find("OnClientConnect") != std::string::npos;
        })) << journal;
        if (c.logged == nullptr) {
            ASSERT_TRUE(Pump([&] { return call("PlayersReport") == c.report; })) << call("PlayersReport");
            EXPECT_FALSE(log->Contains("the connection has no player"));
        } else {
            Frames(5);
            EXPECT_TRUE(log->Contains(c.logged)) << c.logged;
            EXPECT_TRUE(log->Contains("the connection has no player"));
            EXPECT_EQ(call("PlayersReport"), c.report);
            ASSERT_EQ(net::NetworkServer::connections().size(), 1u);
            EXPECT_FALSE(net::NetworkServer::connections().begin()->second->identity);
        }
        if (std::string(c.fault) == "throw") {
            EXPECT_TRUE(log->Contains("InvalidOperationException: no players left"));
        }
        // The server runs on, and spawns an object the connection owns without being its player.
        EXPECT_TRUE(net::NetworkServer::active());
        EXPECT_TRUE(net::NetworkClient::isConnected());
        EXPECT_EQ(call("SpawnOwned"), "true");
        ASSERT_TRUE(Pump([&] {
            return call("PlayersReport").find("; owned copy local=False owned=True") != std::string::npos;
        })) << call("PlayersReport");
        // A client spawn handler that throws or returns null spawns nothing; the client stays connected.
        EXPECT_EQ(call("SpawnForFailingHandlers"), "true");
        ASSERT_TRUE(Pump([&] { return log->Contains("NetworkClient spawn handler of asset 9 failed: "); }));
        EXPECT_TRUE(log->Contains("System.InvalidOperationException: no copies today"));
        Frames(5);
        EXPECT_TRUE(net::NetworkClient::isConnected());
        EXPECT_TRUE(net::NetworkServer::active());
        manager->StopHost();
        eng::Destroy(manager->gameObject());
        Frames(2);
        log->Clear();
        Journal(Kind::CSharp);
    }
}

// A destroyed adapter drops what still reaches it, with a warning, and never calls into a freed instance.
struct LateCaller : eng::Component {
    NormalBehaviorAdapter* target = nullptr;
    void Update() override {
        if (!target) return;
        eng::DestroyImmediate(target);  // its memory stays until this callback returns
        target->Update();
        target->LateUpdate();
        target = nullptr;
    }
};

TEST_P(PlainAdapters, ADestroyedAdapterDropsLateCallbacks) {
    UseKind(GetParam());
    auto* a = MakeAdapter<NormalBehaviorAdapter>("Gone", "Spinner");
    a->lateUpdateAction = a->updateAction;
    Frames(1);
    eng::GameObject::Create("Caller")->AddComponent<LateCaller>()->target = a;
    Frames(2);
    EXPECT_EQ(log->Count("NormalBehaviorAdapter on 'Gone': Update after the adapter was destroyed, dropped"),
              1u);
    EXPECT_EQ(
        log->Count("NormalBehaviorAdapter on 'Gone': LateUpdate after the adapter was destroyed, dropped"),
        1u);
    EXPECT_EQ(log->Count("Exception"), 0u);
}

// The managed callbacks of a game whose domain is gone are dropped with a warning.
TEST_F(AdapterTest, CallbacksOfADisposedGameAreDropped) {
    UseKind(Kind::CSharp);
    auto* a = MakeAdapter<NormalBehaviorAdapter>("Orphan", "Spinner");
    Frames(1);
    HotFixFunctionHelper::Reset();
    domain.reset();
    Frames(1);
    // It names the adapter (with its class), the object and the event.
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning,
                              "a hot-fix callback of a destroyed game was dropped: NormalBehaviorAdapter "
                              "(" +
                                  a->ILClsName + ") on 'Orphan', Update"));
    eng::DestroyImmediate(a->gameObject());
    EXPECT_EQ(log->Count("Exception"), 0u);
}

}  // namespace
}  // namespace adaptertest
