// NetworkBehaviourLua and the Lua bindings of the networking package and the framework, through a Lua game
// loaded by the Lua launcher: a synchronised variable and a remote call each way between a server and a real
// client on 127.0.0.1, the reader and writer forms, and the faults (a missing function, a Lua error, no
// LuaBehaviour, no state, a reader kept past its call).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adapters/NetworkBehaviourLua.h"
#include "framework/PPAnimator.h"
#include "framework/PPNetworkManager.h"
#include "framework/PPTransform.h"
#include "framework/PPTransformState.h"
#include "launchers/LuaBehaviour.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/lua/LuaFunction.h"
#include "platform/lua/LuaState.h"
#include "sdk/GameModels.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using Kor::KorMGSDK::ToLuaGameLauncher;

const std::string kProbeGame = std::string(KOR_SOURCE_DIR) + "/tests/launchers/luanet/fixtures/netprobe";

class LuaNetTest : public nettest::NetTest {
  protected:
    void SetUp() override {
        nettest::NetTest::SetUp();
        launcher = ToLuaGameLauncher::Instance();
        host = eng::GameObject::Create("LuaHost");
        launcher->LoadGame(Kor::KorMGSDK::LoadGameModel(1, 1, kProbeGame), host);
        ASSERT_NE(State(), nullptr);
    }
    void TearDown() override {
        if (launcher) launcher->DestroyGame(Kor::KorMGSDK::DestroyGameModel(1, 1, kProbeGame));
        launcher.reset();
        nettest::NetTest::TearDown();
    }
    static luab::LuaState* State() { return ToLuaGameLauncher::GetLuaState(); }
    static std::string Text(const char* fn) { return State()->GetFunction(fn)->Invoke<std::string>(); }
    static bool HasEvent(const std::string& line) {
        return Text("Net.Events").find(line) != std::string::npos;
    }

    // An object with a LuaBehaviour of that table (none for "") and a NetworkBehaviourLua.
    static NetworkBehaviourLua* MakeObject(const std::string& luaname) {
        auto* go = eng::GameObject::Create("Obj-" + luaname);
        if (!luaname.empty()) go->AddComponent<LuaBehaviour>()->luaname = luaname;
        return go->AddComponent<NetworkBehaviourLua>();
    }

    std::string LogText() const {
        std::string out;
        for (const auto& e : log->Entries()) out += e.message + "\n";
        return out;
    }

    std::shared_ptr<Kor::KorMGSDK::IGameLauncher> launcher;
    eng::GameObject* host = nullptr;
};

TEST_F(LuaNetTest, LuaClassSyncsAVariableAndCallsEachWayOverLoopback) {
    auto port = State()->GetFunction("Net.Start")->Invoke<int>();
    EXPECT_GT(port, 0);
    ASSERT_TRUE(Pump([] { return net::NetworkClient::isConnected() && net::NetworkClient::ready(); }));
    ASSERT_TRUE(Pump([] { return HasEvent("connected 127.0.0.1"); }));

    // The spawn: the client's copy reads the full state through the Lua class.
    State()->GetFunction("Net.SpawnProbe")->Call(5);
    ASSERT_TRUE(Pump([] { return HasEvent("read client score=5 label=first initial=true class=Probe"); }))
        << Text("Net.Events");
    EXPECT_TRUE(HasEvent("spawn function for netId"));

    // An object whose Lua class fails to read: logged, and the other object goes on syncing.
    State()->GetFunction("Net.SpawnBroken")->Call();
    ASSERT_TRUE(Pump([this] {
        return log->Contains(eng::LogSeverity::Error,
                             "NetworkBehaviourLua Broken.DeserializeSyncVars failed");
    }));
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Warning, "Lua function Broken.SerializeSyncVars does not exist"));
    log->Clear();

    // A change on the server: a delta, read with the flag false; the absent text arrives as nil.
    State()->GetFunction("Net.SetScore")->Call(9);
    ASSERT_TRUE(Pump([] { return HasEvent("read client score=9 label=nil initial=false"); }))
        << Text("Net.Events");

    // Client to server, and the server's answer to every client.
    EXPECT_TRUE(State()->GetFunction("Net.Fire")->Invoke<bool>(3));
    ASSERT_TRUE(Pump([] { return HasEvent("rpc on client value=30 text=echo"); })) << Text("Net.Events");
    EXPECT_TRUE(HasEvent("command on server power=3 from="));
    EXPECT_FALSE(HasEvent("command on server power=3 from=0"));  // a remote connection, not the host's
    EXPECT_FALSE(HasEvent("read server"));                       // the server never reads its own state
    EXPECT_FALSE(log->Contains(eng::LogSeverity::Error, "")) << Text("Net.Events");

    State()->GetFunction("Net.Stop")->Call();
    EXPECT_FALSE(net::NetworkServer::active());
}

// What each connection of the process received, by type (for failure messages).
std::string TrafficText() {
    std::string out;
    for (const auto& e : net::TrafficSnapshot()) {
        out += "\n" + std::to_string(e.connectionId) +
               (e.side == net::TrafficSide::Server ? " server" : " client");
        for (const auto& t : e.traffic.received.byType)
            out += " " + net::Messages::NameOf(t.id) + "=" + std::to_string(t.channels[0].messages) + "/" +
                   std::to_string(t.channels[1].messages);
    }
    return out;
}

// A manager with the loopback test settings, for the Lua side to find as PPNetworkManager.singleton.
PPNetworkManager* MakeFastManager(uint32_t connectTimeoutMs = 5000) {
    auto* m = eng::GameObject::Create("TestNetwork")->AddComponent<PPNetworkManager>();
    net::EnetSettings settings = nettest::FastEnet();
    settings.connectTimeoutMs = connectTimeoutMs;
    m->SetTransport(std::make_unique<net::EnetTransport>(settings));
    return m;
}

TEST_F(LuaNetTest, PlayersFromTheFactoryAreOwnedAndTheirClientFollowsThem) {
    MakeFastManager();
    State()->GetFunction("Players.Start")->Call(std::string());
    ASSERT_TRUE(Pump([] { return HasEvent("client connected") && net::NetworkClient::localPlayer(); }))
        << Text("Net.Events");
    EXPECT_EQ(Text("Players.Report"),
              "server player=Player-server identity=true; client 4250 local=true owned=true; "
              "localPlayer=Player-client");
    EXPECT_TRUE(HasEvent("factory for connection 1"));

    // The server moves the player and plays an animation: the client gets the transform states (sent only
    // to connections with a player) and the animation's name.
    State()->GetFunction("Players.Move")->Call(3.0, 4.0);
    ASSERT_TRUE(Pump([] {
        return Text("Players.ClientAt") == "3.00 4.00" && HasEvent("client 4250 plays Run");
    })) << Text("Players.ClientAt")
        << "\n"
        << Text("Net.Events") << TrafficText();
    const auto* states = net::NetworkClient::connection()->traffic().received.Find(
        net::Messages::Id<Framework::PPTransformState>());
    ASSERT_NE(states, nullptr);
    EXPECT_GT(states->channels[0].messages + states->channels[1].messages, 0u);

    // Owned without being the player.
    EXPECT_TRUE(State()->GetFunction("Players.SpawnOwned")->Invoke<bool>());
    ASSERT_TRUE(Pump([] {
        return Text("Players.Report").find("client 4251 local=false owned=true") != std::string::npos;
    })) << Text("Players.Report");

    // The server goes away: the client hears why, then that it is disconnected.
    net::NetworkServer::Shutdown();
    ASSERT_TRUE(Pump([] { return HasEvent("client disconnected"); })) << Text("Net.Events");
    const std::string events = Text("Net.Events");
    const size_t error = events.find("client error: the server at 127.0.0.1:");
    ASSERT_NE(error, std::string::npos) << events;
    EXPECT_LT(error, events.find("client disconnected"));
}

TEST_F(LuaNetTest, APlayerFactoryThatFailsLeavesTheConnectionWithoutAPlayer) {
    struct Case {
        const char* fault;
        eng::LogSeverity severity;
        const char* logged;
    };
    const Case cases[] = {
        {"nil", eng::LogSeverity::Warning,
         "PPNetworkManager.playerFactory returned no object for connection 1"},
        {"throw", eng::LogSeverity::Error, "no tanks left"},
        {"bare", eng::LogSeverity::Error,
         "returned Bare, which has no NetworkIdentity, for connection 1 (127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        MakeFastManager();
        State()->GetFunction("Players.Start")->Call(std::string(c.fault));
        ASSERT_TRUE(Pump([] { return HasEvent("factory for connection 1") && HasEvent("client connected"); }))
            << Text("Net.Events");
        Frames(5);
        EXPECT_TRUE(log->Contains(c.severity, c.logged)) << c.logged << "\n" << LogText();
        EXPECT_TRUE(log->Contains("the connection has no player"));
        // The server runs on and keeps the connection, without a player.
        EXPECT_TRUE(net::NetworkServer::active());
        ASSERT_EQ(net::NetworkServer::connections().size(), 1u);
        EXPECT_FALSE(net::NetworkServer::connections().begin()->second->identity);
        EXPECT_TRUE(net::NetworkClient::isConnected());
        EXPECT_EQ(Text("Players.Report"), "server player=nil identity=false; localPlayer=nil");
        // It still spawns for the connection.
        EXPECT_TRUE(State()->GetFunction("Players.SpawnOwned")->Invoke<bool>());
        ASSERT_TRUE(Pump([] { return Text("Players.Report").find("client 4251") != std::string::npos; }));
        // The next case starts from no manager (the game's spawn functions stay).
        auto* m = net::NetworkManager::singleton();
        ASSERT_NE(m, nullptr);
        m->StopHost();
        eng::Destroy(m->gameObject());
        Frames(2);
        log->Clear();
        State()->GetFunction("Players.Forget")->Call();
    }
}

TEST_F(LuaNetTest, AClientWhereNothingListensGetsItsErrorAndNoDisconnect) {
    MakeFastManager(300);
    // A port that was free a moment ago.
    net::EnetTransport probe{nettest::FastEnet()};
    ASSERT_TRUE(probe.ServerStart());
    const uint16_t port = probe.ServerPort();
    probe.ServerStop();
    ASSERT_TRUE(State()->GetFunction("Players.StartClientOnly")->Invoke<bool>(static_cast<int>(port)));
    ASSERT_TRUE(Pump([] { return HasEvent("client error: could not connect to 127.0.0.1:"); }, 10))
        << Text("Net.Events");
    Frames(3);
    EXPECT_FALSE(HasEvent("client connected"));
    EXPECT_FALSE(HasEvent("client disconnected"));
    EXPECT_FALSE(net::NetworkClient::active());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "NetworkClient: could not connect to 127.0.0.1:"));
}

TEST_F(LuaNetTest, ReaderAndWriterCarryEveryValueKind) {
    // Lua writes; the bytes are those the package's writer makes.
    auto bytes = State()->GetFunction("Plain.Write")->Invoke<std::vector<uint8_t>>();
    net::NetworkWriter w;
    w.WriteByte(200);
    w.WriteBool(true);
    w.WriteInt16(-2);
    w.WriteUInt16(65535);
    w.WriteInt32(-70000);
    w.WriteUInt32(4000000000u);
    w.WriteInt64(-5000000000);
    w.WriteFloat(1.5f);
    w.WriteDouble(0.125);
    w.WriteString(std::string_view("t\xc3\xa9xt"));
    w.WriteString(std::optional<std::string>());
    w.WriteVector3({1, 2, 3});
    w.WriteQuaternion({0, 0, 0, 1});
    w.WriteBytes(std::vector<uint8_t>{'a', 'b', 'c'});
    EXPECT_EQ(bytes, w.ToVector());

    // Lua reads them back from the network reader that a client's state read lends it.
    w.WriteByte(9);  // one byte left over
    auto* nb = MakeObject("Plain");
    net::NetworkReader r(w.ToSpan());
    nb->DeserializeSyncVars(r, true);
    EXPECT_EQ(
        Text("Plain.Last"),
        "200,true,-2,65535,-70000,4000000000,-5000000000,1.500,0.125000,t\xc3\xa9xt,nil,1/2/3,0/0/0/1,abc,1 "
        "initial=true");
    EXPECT_FALSE(log->Contains(eng::LogSeverity::Error, ""));
}

TEST_F(LuaNetTest, LuaBehaviourEventsCallTheTablesFunctionsAndSkipMissingOnesSilently) {
    State()->DoString(R"(
        Events = { seen = {} }
        for _, e in ipairs({ "Start", "OnDisable", "OnDestroy" }) do
            Events[e] = function(go) Events.seen[#Events.seen + 1] = e .. ":" .. go.name end
        end
        Other = { OnEnable = function(go) Events.seen[#Events.seen + 1] = "Other.OnEnable:" .. go.name end }
        function Events.Seen() return table.concat(Events.seen, ",") end
    )",
                      "=events");
    auto* go = eng::GameObject::Create("Ev");
    auto* b = go->AddComponent<LuaBehaviour>();
    b->luaname = "Events";
    Frames(1);             // Start
    go->SetActive(false);  // OnDisable
    go->SetActive(true);   // OnEnable: Events has none, nothing happens and nothing is reported
    b->luaname = "Other";  // the names follow the new table
    go->SetActive(false);  // Other has no OnDisable
    go->SetActive(true);   // Other.OnEnable
    b->luaname = "Events";
    eng::DestroyImmediate(go);  // OnDisable and OnDestroy of Events
    EXPECT_EQ(Text("Events.Seen"), "Start:Ev,OnDisable:Ev,Other.OnEnable:Ev,OnDisable:Ev,OnDestroy:Ev");
    EXPECT_FALSE(log->Contains(eng::LogSeverity::Warning, "Lua function"));
}

TEST_F(LuaNetTest, AClassWhoseFunctionsComeFromItsMetatableIsCalled) {
    net::NetworkWriter w;
    w.WriteByte(1);
    auto* nb = MakeObject("Inherited");
    net::NetworkReader r(w.ToSpan());
    nb->DeserializeSyncVars(r, true);
    // Plain's reader ran (and ran dry after the first byte).
    EXPECT_TRUE(log->Contains("NetworkBehaviourLua Inherited.DeserializeSyncVars failed"));
    EXPECT_TRUE(log->Contains("runs past the end"));
    EXPECT_FALSE(log->Contains("does not exist"));
}

TEST_F(LuaNetTest, AReadPastTheEndIsALuaErrorThatTheComponentLogs) {
    auto* nb = MakeObject("Short");
    const uint8_t two[] = {1, 2};
    for (const char* kind : {"Int32", "Float", "Vector3", "String", "UInt64"}) {
        SCOPED_TRACE(kind);
        log->Clear();
        State()->GetFunction("Plain.ReadOne")->Call(std::string(kind));
        net::NetworkReader r(two);
        nb->DeserializeSyncVars(r, false);
        EXPECT_TRUE(
            log->Contains(eng::LogSeverity::Error, "NetworkBehaviourLua Short.DeserializeSyncVars failed"));
        EXPECT_TRUE(log->Contains("runs past the end")) << kind;
    }
}

// Each fault is logged (or, for the ones the binding treats as nothing to do, not), and the component and the
// engine go on: a good object read afterwards reads normally.
TEST_F(LuaNetTest, FaultsAreContainedAndLogged) {
    struct Case {
        const char* name;
        const char* luaname;  // "" = no LuaBehaviour on the object
        eng::LogSeverity severity;
        const char* line;  // "" = nothing logged at all
    };
    const Case cases[] = {
        {"table without the function", "Silent", eng::LogSeverity::Warning,
         "Lua function Silent.DeserializeSyncVars does not exist"},
        {"no table at all", "Nowhere", eng::LogSeverity::Warning,
         "Lua function Nowhere.DeserializeSyncVars does not exist"},
        {"function raises an error", "Broken", eng::LogSeverity::Error,
         "NetworkBehaviourLua Broken.DeserializeSyncVars failed: "},
        {"no LuaBehaviour", "", eng::LogSeverity::Info, ""},
    };
    {
        // A class that destroys its own object during the read, then fails: logged, nothing freed is touched.
        auto* nb = MakeObject("SelfDestroying");
        const uint8_t none[] = {0};
        net::NetworkReader r(none);
        nb->DeserializeSyncVars(r, true);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "SelfDestroying.DeserializeSyncVars failed"));
        EXPECT_TRUE(log->Contains("after destroying itself"));
    }
    auto* good = MakeObject("Plain");
    net::NetworkWriter w;
    for (int i = 0; i < 3; ++i) w.WriteInt32(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        auto* nb = MakeObject(c.luaname);
        net::NetworkReader r(w.ToSpan());
        nb->DeserializeSyncVars(r, true);
        if (*c.line) {
            EXPECT_TRUE(log->Contains(c.severity, c.line)) << c.line;
        } else {
            EXPECT_FALSE(log->Contains(""));
            EXPECT_EQ(r.Position(), 0u);
        }
        if (std::string(c.luaname) == "Broken") {
            EXPECT_TRUE(log->Contains("broken on purpose"));
        }
        // Writing on the server: the same containment, and a failed write is taken back.
        net::NetworkWriter out;
        out.WriteByte(1);
        EXPECT_FALSE(nb->SerializeSyncVars(out, true));
        EXPECT_EQ(out.Position(), 1u);
    }
    // The engine goes on: the good object still reads (its reader runs dry, which it reports).
    log->Clear();
    net::NetworkReader r(w.ToSpan());
    good->DeserializeSyncVars(r, false);
    EXPECT_TRUE(log->Contains("NetworkBehaviourLua Plain.DeserializeSyncVars failed"));
    EXPECT_TRUE(log->Contains("runs past the end"));
}

TEST_F(LuaNetTest, AReaderKeptPastItsCallIsCutOff) {
    auto* nb = MakeObject("Keeper");
    const uint8_t four[] = {1, 0, 0, 0};
    {
        net::NetworkReader r(four);
        nb->DeserializeSyncVars(r, true);
    }
    EXPECT_THROW(State()->GetFunction("Keeper.UseLater")->Call(), luab::LuaException);
    EXPECT_FALSE(log->Contains(eng::LogSeverity::Error, ""));
    try {
        State()->GetFunction("Keeper.UseLater")->Call();
    } catch (const luab::LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("network reader used after the call that lent it returned"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(LuaNetTest, WithoutAStateNothingIsReadAndTheGamesHandlersAreForgotten) {
    const uint32_t cmd = net::StableHash32("Probe::CmdFire");
    const uint32_t rpc = net::StableHash32("Probe::RpcEcho");
    ASSERT_NE(net::RemoteCalls::Find(cmd), nullptr);
    ASSERT_NE(net::RemoteCalls::Find(rpc), nullptr);
    auto* nb = MakeObject("Plain");
    launcher->DestroyGame(Kor::KorMGSDK::DestroyGameModel(1, 1, kProbeGame));
    EXPECT_EQ(State(), nullptr);
    EXPECT_EQ(net::RemoteCalls::Find(cmd), nullptr);
    EXPECT_EQ(net::RemoteCalls::Find(rpc), nullptr);
    const uint8_t four[] = {1, 0, 0, 0};
    net::NetworkReader r(four);
    log->Clear();
    nb->DeserializeSyncVars(r, true);
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_FALSE(log->Contains(eng::LogSeverity::Error, ""));
    net::NetworkWriter out;
    EXPECT_FALSE(nb->SerializeSyncVars(out, true));
    EXPECT_EQ(out.Position(), 0u);
    launcher.reset();
}

TEST_F(LuaNetTest, TransformAndAnimatorFromLuaOnAHost) {
    State()->DoString(R"(
        local m = GameObject.New("LuaHostNet"):AddComponent("PPNetworkManager")
        m.networkPort = 0
        m.autoCreatePlayer = false
        assert(m:StartHost())
        local go = GameObject.New("LuaTank")
        go:AddComponent("NetworkIdentity").assetId = 9
        local t = go:AddComponent("PPTransform")
        t.syncScale = true
        t.posError = 0.25
        local a = go:AddComponent("PPAnimator")
        LuaTank = { played = {}, t = t, a = a, m = m }
        for _, n in ipairs({ "Run", "Aim" }) do
            a:RegisterAnim(n, function(name) LuaTank.played[#LuaTank.played + 1] = name end)
        end
        assert(NetworkServer.Spawn(go))
        function LuaTank.Played() return table.concat(LuaTank.played, ",") end
        function LuaTank.Names() return tostring(a.curAnimID) .. "/" .. tostring(a.layer1AnimID) .. "/" ..
            tostring(a.lastCurAnimID) .. "/" .. tostring(m.mode) .. "/" .. tostring(m.serverPort > 0) end
    )",
                      "=tank");
    auto* go = eng::GameObject::Find("LuaTank");
    ASSERT_NE(go, nullptr);
    auto* t = go->GetComponent<Framework::PPTransform>();
    auto* a = go->GetComponent<PP::PPAnimator>();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(t->syncScale);
    EXPECT_FLOAT_EQ(t->posError, 0.25f);
    EXPECT_EQ(a->targetPPTrans, t);
    State()->DoString(
        "LuaTank.a:PlayAnim('Run', 0); LuaTank.a:PlayAnim('Aim', 1); LuaTank.a:PlayAnim('Run', 0)", "=play");
    EXPECT_EQ(Text("LuaTank.Played"), "Run,Aim");
    EXPECT_EQ(Text("LuaTank.Names"), "Run/Aim/Run/3/true");
    // Server only: after the host stops, a warning and nothing played.
    State()->DoString("LuaTank.m:StopHost(); LuaTank.a:PlayAnim('Jump', 0)", "=stop");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "PlayAnim"));
    EXPECT_EQ(Text("LuaTank.Played"), "Run,Aim");
}

}  // namespace

namespace {

// A Lua game chooses the server's interest policy by name; a name it does not know changes nothing.
TEST_F(LuaNetTest, AGameChoosesTheServersInterestPolicy) {
    State()->DoString(R"(
        InterestSeen = {}
        local function note(ok) InterestSeen[#InterestSeen + 1] = tostring(ok) .. ":" .. NetworkServer.interest end
        note(true)
        note(NetworkServer.SetInterest("grid", 100, 25))
        note(NetworkServer.SetInterest("distance", 30, 0))
        note(NetworkServer.SetInterest("everything", 30, 0))
        note(NetworkServer.SetInterest("grid", -1, 0))
        note(NetworkServer.SetInterest("none", 0, 0))
        function InterestLog() return table.concat(InterestSeen, ",") end
    )",
                      "=interest");
    EXPECT_EQ(Text("InterestLog"),
              "true:none,true:grid,true:distance,false:distance,false:distance,true:none");
}

}  // namespace
