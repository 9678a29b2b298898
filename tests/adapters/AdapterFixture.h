// Fixture of the component adapter tests: a fresh engine and log, the SDK assembly and the C# game of
// tests/adapters/managed/AdapterGame.cs in a domain with the bindings, native counterparts of the C# classes
// (client classes as "HotFixCodePP.X" for native mode, server classes as "Server.X"), and frame pumping over
// a manager on an ephemeral ENet port on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "adapters/AdaptersHotfixBindings.h"
#include "adapters/HotFixFunctionHelper.h"
#include "adapters/NativeTypeRegistry.h"
#include "adapters/NetworkAuthenticatorAdapter.h"
#include "adapters/NetworkBehaviourAdapter.h"
#include "adapters/NetworkBehaviourILRuntime.h"
#include "adapters/NetworkManagerAdapter.h"
#include "adapters/NormalBehaviorAdapter.h"
#include "adapters/PPMonoBehaviourAdapter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"
#include "tests/common/Frames.h"
#include "tests/common/LogCapture.h"
#include "tests/platform/net/NetReset.h"

namespace adaptertest {

// Chooses which implementation of the client classes a test drives. UseKind sets the helper's mode
// from it and Journal picks the journal to read, so one test has to give both the same value.
enum class Kind { Native, CSharp };
// Test names may hold only letters, digits and underscores, so each kind becomes one plain word at
// the end of the name, as in "/Native".
inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::Native ? "Native" : "CSharp";
}

// What the native classes note, like the C# Probe's journal.
inline std::string& NativeJournal() {
    // A local static of an inline function is one object for the whole program, so every source
    // file using this header writes to the same journal. It outlives a test, which is why SetUp
    // clears it.
    static std::string journal;
    return journal;
}
// Each entry ends with its own semicolon, so notes "a" and "b" read back as "a;b;" and expected
// texts need the last semicolon too.
inline void Note(const std::string& s) {
    NativeJournal() += s + ";";
}

// Does its work through callbacks set on the adapter in the constructor. They hold plain pointers
// to this object and to the game object, so both must live until the adapter's last call.
struct Spinner {
    Spinner(eng::GameObject* go, NormalBehaviorAdapter* a) {
        // Noting ILClsName shows that the adapter's class name was already set when the
        // constructor ran; AddAdapter sees to that order.
        Note("made " + go->name() + " " + a->ILClsName);
        a->startAction = [go] { Note("start " + go->name()); };
        a->updateAction = [this] { ++frames; };
        a->onDestroyAction = [go] { Note("destroy " + go->name()); };
    }
    int32_t Frames() const { return frames; }
    int32_t frames = 0;
};

struct MonoSpinner {
    MonoSpinner(eng::GameObject* go, PPMonoBehaviourAdapter* a) {
        std::string data;
        // Joins the entries with commas: "a" and "b" give "a,b". The comma depends on the text
        // gathered so far, not on the position, so no comma leads the result.
        for (auto& d : a->data) data += (data.empty() ? "" : ",") + d;
        Note("made " + go->name() + " data " + data);
        a->updateAction = [this] { ++frames; };
        // Ends the counting from inside a callback: the second update makes frames 2, the late
        // update then clears updateAction, and frames stays at 2. The cleared function is not the
        // one running at that moment.
        a->lateUpdateAction = [this, a] {
            if (frames == 2) a->updateAction = {};
        };
    }
    int32_t Frames() const { return frames; }
    int32_t frames = 0;
};

// Fails during construction, so no instance ever exists and the error comes out of the creation
// step itself.
struct Thrower {
    Thrower(eng::GameObject*, NormalBehaviorAdapter*) { throw std::runtime_error("constructor refused"); }
};

// Construction succeeds and the error comes only from the update callback, which stays set and
// throws again whenever it is called.
struct BadUpdate {
    BadUpdate(eng::GameObject*, NormalBehaviorAdapter* a) {
        a->updateAction = [] { throw std::runtime_error("update refused"); };
    }
};

// Registered below with a constructor and no methods, so each networked call looked up by name on
// it finds nothing.
struct Mute {
    Mute(eng::GameObject*, NetworkBehaviourAdapter*) {}
};

// The client half of the tank in native mode (see AdapterGame.cs).
struct NativeTank {
    NativeTank(eng::GameObject* go, NetworkBehaviourAdapter* a) : adapter(a) {
        // The component is looked up once, here, so it has to be on the object before the adapter
        // creates this class. Without it the tank still works, but score stays 0.
        if (auto* il = go->GetComponent<NetworkBehaviourILRuntime>())
            il->delegateMethodSyncVarsFun = [this](eng::GameObject*, net::NetworkReader& r, bool initial) {
                // The initial state carries the value with no mask in front: a score of 5 arrives
                // as the integer 5 alone.
                if (initial) {
                    score = r.ReadInt32();
                    return;
                }
                // A delta starts with a 64-bit mask in which bit 0 stands for score. A change from
                // 5 to 9 arrives as mask 1, then 9; with bit 0 clear no integer is read.
                if (r.ReadUInt64() & 1) score = r.ReadInt32();
            };
    }
    void RegisterSyncObj() {
        // The list is made here and not in the constructor, so hp is null until this hook has run.
        // It must run before the initial state is read, since that state fills the list.
        hp = std::make_shared<net::SyncList<int32_t>>();
        adapter->InitSyncObject(hp);
        Note("RegisterSyncObj " + std::to_string(adapter->GetSyncObjCnt()));
    }
    void OnDeserialize(net::NetworkReader* r) {
        extra = r->ReadString().value_or("");
        // Index 0 needs a registered list that already holds an element: the standard part of the
        // state, with the hit points, has to be read before this hook.
        Note("OnDeserialize " + extra + " hp=" + std::to_string((*hp)[0]));
    }
    void OnStartClient() { Note("OnStartClient"); }
    void OnStartAuthority() { Note("OnStartAuthority"); }
    void OnStopClient() { Note("OnStopClient"); }
    // The name must equal the one given to RegisterCommand on the server. With 100 hit points,
    // Fire(30) makes the server set 70 and send back a hit of 30.
    void Fire(int32_t n) {
        net::NetworkWriter w;
        w.WriteInt32(n);
        adapter->SendCommand("Game.Tank::CmdFire", w, 0, true);
    }
    // Goes out through the other component of the same object, so the handler is the one
    // registered for NetworkBehaviourILRuntime. The object must carry that component.
    void Boost(int32_t n) {
        net::NetworkWriter w;
        w.WriteInt32(n);
        adapter->gameObject()->GetComponent<NetworkBehaviourILRuntime>()->SendCommand("Game.Tank::CmdBoost",
                                                                                      w, 0, true);
    }
    // Puts hit points, last hit, score, boost and spawn text in one line for comparison: "100 0 5
    // 0 spawn-extra" after the spawn, "70 30 9 4 spawn-extra" after Fire(30) and Boost(4). Hit
    // points show as -1 while the list is missing or empty.
    std::string State() const {
        return std::to_string(hp && hp->size() > 0 ? (*hp)[0] : -1) + " " + std::to_string(lastHit) + " " +
               std::to_string(score) + " " + std::to_string(boosted) + " " + extra;
    }
    NetworkBehaviourAdapter* adapter;
    std::shared_ptr<net::SyncList<int32_t>> hp;
    std::string extra;
    // Written from outside by the remote call handler a test registers, as is boosted; no method
    // here changes either.
    int32_t lastHit = 0;
    int32_t score = 0;
    int32_t boosted = 0;
};

// The server half of the tank: the hit points, the spawn data, and counts of what reached it.
struct ServerTank {
    ServerTank(eng::GameObject*, NetworkBehaviourAdapter* a)
        : hp(std::make_shared<net::SyncList<int32_t>>()) {
        a->InitSyncObject(hp);
        // Filled at construction, so the first state sent to a client already holds the element
        // its OnDeserialize reads at index 0.
        hp->Add(100);
    }
    void StartServer() { ++starts; }
    void OnStopServer() { ++stops; }
    void OnSerialize(net::NetworkWriter* w) {
        // Counts spawn states only: delta states do not come through here, so it stays 1 after
        // later changes.
        ++serializes;
        // Follows the standard part of the state. The client's OnDeserialize must read back
        // exactly this, one string.
        w->WriteString(std::string_view("spawn-extra"));
    }
    std::shared_ptr<net::SyncList<int32_t>> hp;
    int starts = 0;
    int stops = 0;
    int serializes = 0;
};

// The server half of the login: admits "ann" only.
struct LoginRequest {
    static constexpr std::string_view kTypeName = "adaptertest.LoginRequest";
    std::string uid;
    template <class S>
    void Serialize(S& s) {
        s.Value(uid);
    }
};
struct LoginResponse {
    static constexpr std::string_view kTypeName = "adaptertest.LoginResponse";
    uint8_t code = 0;
    std::string message;
    // The order of the Value calls is the order on the wire, so both ends must handle code before
    // message.
    template <class S>
    void Serialize(S& s) {
        s.Value(code);
        s.Value(message);
    }
};
struct ServerLogin {
    ServerLogin(eng::GameObject*, NetworkAuthenticatorAdapter* a) : adapter(a) {}
    void OnStartServer() {
        // The handler captures a copy of the adapter pointer and not this object, so the adapter
        // must stay alive until OnStopServer removes the handler.
        auto* a = adapter;
        net::NetworkServer::RegisterHandler<LoginRequest>(
            [a](net::NetworkConnectionToClient& conn, LoginRequest& m) {
                Note("login " + m.uid);
                if (m.uid == "ann") {
                    conn.Send(LoginResponse{0, "welcome"});
                    a->SetServerAccept(conn);
                } else {
                    // The answer is sent before the rejection, so the refused client still learns
                    // the reason: it sees code 1 with "refused" and then the stop.
                    conn.Send(LoginResponse{1, "refused"});
                    a->SetServerReject(conn);
                }
            },
            false);
    }
    // Takes away the handler with the adapter pointer it holds, and leaves the next server start
    // free to register its own.
    void OnStopServer() { net::NetworkServer::UnregisterHandler<LoginRequest>(); }
    NetworkAuthenticatorAdapter* adapter;
};

// Server halves of managers: one that admits every player, one whose answer is not a bool, one with no
// deciding methods.
struct ServerLobby {
    ServerLobby(eng::GameObject*, NetworkManagerAdapter*) { Note("server lobby made"); }
    bool OnServerAddPlayer(net::NetworkConnectionToClient* conn) {
        Note("add player " + std::to_string(conn->connectionId()));
        return true;
    }
    // Answering true lets the standard disconnection handling go on, which destroys the player.
    bool OnServerDisconnect(net::NetworkConnectionToClient*) {
        Note("disconnect");
        return true;
    }
    void OnStopServer() { Note("server stopped"); }
};
// Its answer 1 is an integer, and the adapter does not read it as true: it logs the wrong type and
// no player is added.
struct WrongLobby {
    WrongLobby(eng::GameObject*, NetworkManagerAdapter*) {}
    int32_t OnServerAddPlayer(net::NetworkConnectionToClient*) { return 1; }
};
// With no method to ask, the manager adapter takes the answer as false and adds no player.
struct EmptyLobby {
    EmptyLobby(eng::GameObject*, NetworkManagerAdapter*) {}
};

// The client chooses its spawn handler by asset id, so tank and player need different ones.
constexpr uint32_t kTankAsset = 7;
constexpr uint32_t kPlayerAsset = 8;

// Binary mode keeps the assembly's bytes unchanged. A file that cannot be opened throws with its
// path, so a test fails in SetUp when the assemblies have not been built.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using nettest::FastEnet;

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        HotFixFunctionHelper::Reset();
        NativeJournal().clear();
        domain = std::make_unique<hotfix::AppDomain>();
        domain->LoadAssembly(ReadFile(std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll"));
        domain->LoadAssembly(ReadFile(std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixAdapterGame.dll"));
        // Fills the binding table, which Init then applies to this test's domain; the other way
        // round the domain would start without these bindings.
        RegisterAdaptersHotfixBindings();
        hotfix::BindingTable::Init(*domain);
        RegisterNativeClasses();
    }
    void TearDown() override {
        // Networking stops first, while components and domain still exist, because the stop events
        // call into both.
        nettest::ResetNetworking();
        eng::Engine::Reset();  // components holding managed callbacks go before the domain
        // Handlers registered by tests capture the test object itself, so they must not outlast
        // it.
        net::RemoteCalls::Clear();
        // The helper keeps a plain pointer to the domain and has to drop it before the domain is
        // destroyed.
        HotFixFunctionHelper::Reset();
        domain.reset();
    }

    static void RegisterNativeClasses() {
        NativeTypeRegistry::Register<Spinner>("HotFixCodePP.Spinner")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>()
            .Method("Frames", &Spinner::Frames);
        // The same C++ class under a server name, so one adapter can have a native instance on
        // both sides.
        NativeTypeRegistry::Register<Spinner>("Server.Spinner")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>()
            .Method("Frames", &Spinner::Frames);
        // A class name that contains a dot is used as it stands, so this one is reached only by
        // its full name.
        NativeTypeRegistry::Register<Spinner>("Game.Spinner")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>()
            .Method("Frames", &Spinner::Frames);
        NativeTypeRegistry::Register<MonoSpinner>("HotFixCodePP.MonoSpinner")
            .Constructor<eng::GameObject*, PPMonoBehaviourAdapter*>()
            .Method("Frames", &MonoSpinner::Frames);
        NativeTypeRegistry::Register<Thrower>("HotFixCodePP.Thrower")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>();
        NativeTypeRegistry::Register<Thrower>("Server.Thrower")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>();
        NativeTypeRegistry::Register<BadUpdate>("HotFixCodePP.BadUpdate")
            .Constructor<eng::GameObject*, NormalBehaviorAdapter*>();
        NativeTypeRegistry::Register<Mute>("HotFixCodePP.Mute")
            .Constructor<eng::GameObject*, NetworkBehaviourAdapter*>();
        // The texts are what adapters and tests look up at run time. A misspelt one still compiles
        // and then counts as a missing method.
        NativeTypeRegistry::Register<NativeTank>("HotFixCodePP.Tank")
            .Constructor<eng::GameObject*, NetworkBehaviourAdapter*>()
            .Method("RegisterSyncObj", &NativeTank::RegisterSyncObj)
            .Method("OnDeserialize", &NativeTank::OnDeserialize)
            .Method("OnStartClient", &NativeTank::OnStartClient)
            .Method("OnStartAuthority", &NativeTank::OnStartAuthority)
            .Method("OnStopClient", &NativeTank::OnStopClient)
            .Method("Fire", &NativeTank::Fire)
            .Method("Boost", &NativeTank::Boost)
            .Method("State", &NativeTank::State);
        NativeTypeRegistry::Register<ServerTank>("Server.Tank")
            .Constructor<eng::GameObject*, NetworkBehaviourAdapter*>()
            .Method("StartServer", &ServerTank::StartServer)
            .Method("OnStopServer", &ServerTank::OnStopServer)
            .Method("OnSerialize", &ServerTank::OnSerialize);
        NativeTypeRegistry::Register<ServerLogin>("Server.Login")
            .Constructor<eng::GameObject*, NetworkAuthenticatorAdapter*>()
            .Method("OnStartServer", &ServerLogin::OnStartServer)
            .Method("OnStopServer", &ServerLogin::OnStopServer);
        NativeTypeRegistry::Register<ServerLobby>("Server.Lobby")
            .Constructor<eng::GameObject*, NetworkManagerAdapter*>()
            .Method("OnServerAddPlayer", &ServerLobby::OnServerAddPlayer)
            .Method("OnServerDisconnect", &ServerLobby::OnServerDisconnect)
            .Method("OnStopServer", &ServerLobby::OnStopServer);
        NativeTypeRegistry::Register<WrongLobby>("Server.WrongLobby")
            .Constructor<eng::GameObject*, NetworkManagerAdapter*>()
            .Method("OnServerAddPlayer", &WrongLobby::OnServerAddPlayer);
        NativeTypeRegistry::Register<EmptyLobby>("Server.EmptyLobby")
            .Constructor<eng::GameObject*, NetworkManagerAdapter*>();
    }

    // Call this before making adapters with a client class, since SetUp leaves the helper reset
    // with no mode chosen.
    void UseKind(Kind kind) {
        if (kind == Kind::CSharp)
            HotFixFunctionHelper::Init(domain.get(), true);
        else
            HotFixFunctionHelper::Init(nullptr, false);
    }
    // What the classes of that kind noted since the last call.
    std::string Journal(Kind kind) {
        if (kind == Kind::Native) {
            // Copied before clearing, because NativeJournal returns a reference. Server classes
            // are native in both kinds, so their notes land here even in a C# test.
            std::string s = NativeJournal();
            NativeJournal().clear();
            return s;
        }
        auto v = domain->InvokeStatic("HotFixCodePP.Probe", "TakeJournal");
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    }
    static std::string Text(const HotFixValue& v) {
        // A value of another type comes back described in angle brackets, so a failed comparison
        // shows what arrived instead of throwing.
        auto* s = std::get_if<std::string>(&v);
        return s ? *s : "<" + DescribeHotFixValue(v) + ">";
    }
    static int64_t Int(const HotFixValue& v) {
        // Whole numbers cross the helper as int64_t, even from methods returning int32_t; -999
        // marks a value of any other type.
        auto* i = std::get_if<int64_t>(&v);
        return i ? *i : -999;
    }

    // An adapter of type A on a new object, its class names set before its creation step runs.
    template <class A>
    static A* AddAdapter(eng::GameObject* go, const std::string& il, const std::string& server = {}) {
        // Switching the object off holds back the creation step until SetActive below. An object
        // that was inactive already stays so, and its step is still to come on return.
        bool active = go->activeSelf();
        go->SetActive(false);
        auto* a = go->AddComponent<A>();
        a->ILClsName = il;
        // Adapters that have no ServerClsName simply ignore the server argument.
        if constexpr (requires { a->ServerClsName; }) a->ServerClsName = server;
        go->SetActive(active);
        return a;
    }
    template <class A>
    static A* MakeAdapter(const std::string& name, const std::string& il, const std::string& server = {}) {
        return AddAdapter<A>(eng::GameObject::Create(name), il, server);
    }

    // Steps frames until done() holds or `seconds` of real time have passed (kor_test::StepFramesUntil).
    static bool Pump(const std::function<bool()>& done, double seconds = 5.0) {
        return kor_test::StepFramesUntil(done, seconds);
    }
    // Advances the engine by n fixed steps without waiting for real time; use Pump for anything
    // that has to arrive over the network.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) eng::Engine::Step(1.0 / 60);
    }

    // A manager of type M on its own object: ENet on an ephemeral port, no player asked for.
    template <class M = net::NetworkManager>
    M* MakeManager(const std::string& il = {}, const std::string& server = {}) {
        auto* go = eng::GameObject::Create("NetworkManager");
        auto* m = go->AddComponent<M>();
        // Manager adapters make their instances when the server or client starts, so setting the
        // names after AddComponent is early enough.
        if constexpr (std::is_base_of_v<HotFixAdapterBase, M>) {
            m->ILClsName = il;
            m->ServerClsName = server;
        }
        m->autoCreatePlayer = false;
        // Port 0 lets the system pick a free port, so Port gives a usable number only once the
        // server has started.
        m->networkPort = 0;
        m->SetTransport(std::make_unique<net::EnetTransport>(FastEnet()));
        return m;
    }
    static uint16_t Port(net::NetworkManager* m) { return m->GetTransport()->ServerPort(); }

    kor_test::LogCapture log;
    std::unique_ptr<hotfix::AppDomain> domain;
};

}  // namespace adaptertest
