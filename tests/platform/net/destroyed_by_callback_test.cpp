// Networked objects destroyed at once by game code that the package itself is running: a state block, a
// start hook or a remote call whose code calls DestroyImmediate on its object (or on its own component). The
// package must stop its handling of that object without touching it again, skip destroyed components, and
// go on serving the other objects. Messages go over ENet on 127.0.0.1 inside frames, or are handed to the
// package outside a frame, where the engine frees a destroyed object's memory before DestroyImmediate
// returns.
#include <gtest/gtest.h>

#include "tests/platform/net/NetFixture.h"

namespace {

// The asset id in a spawn message selects the client's spawn handler, and so whether a trap object
// or a bystander is built.
constexpr uint32_t kTrapAsset = 51;
constexpr uint32_t kOtherAsset = 52;
// Registration, sending and the hand-made messages share these strings; the latter carry their
// StableHash32 hash, so a spelling that differed in one place would find no handler.
constexpr std::string_view kRpc = "nettest.Recorder::RpcSpring";
constexpr std::string_view kCmd = "nettest.Recorder::CmdSpring";

// The callback during which the destruction happens. InitialState, DeltaState, StartClient and Rpc
// run on the client's copy, StartServer and Command on the server's object.
enum class Trigger { InitialState, DeltaState, StartClient, StartServer, Rpc, Command };
enum class Victim { Object, OwnComponent };
// Transport lets the message travel while frames are stepped; OutsideFrame passes it to HandleData
// straight from the test body. Spawn runs the StartServer hook from the test body as well, so that
// trigger is listed as OutsideFrame.
enum class Delivery { Transport, OutsideFrame };

// Journals its callbacks ("<tag> <callback>"), marking any that reach it once destroyed, and destroys its
// object (or itself) when its armed callback runs.
class Recorder : public net::NetworkBehaviour {
  public:
    Recorder(std::string tag, std::vector<std::string>* journal, std::optional<Trigger> armed = {},
             Victim destroys = Victim::Object)
        : trap(armed), victim(destroys), tag_(std::move(tag)), journal_(journal) {
        // With no interval to wait out, a changed value is due for sending at once.
        syncInterval = 0;
        RegisterSyncVar(value);
    }
    net::SyncVar<int32_t> value{0};
    // Empty for a component that never destroys anything: comparing an empty optional with a
    // trigger is false, so Arm does nothing.
    std::optional<Trigger> trap;
    Victim victim;
    bool throwsAfter = false;

    void OnDeserialize(net::NetworkReader& r, bool initial) override {
        Note(initial ? "initial state" : "delta state");
        NetworkBehaviour::OnDeserialize(r, initial);
        // Last on purpose: the base class has finished reading the block, and no member is used
        // after the object may be gone. The start hooks keep the same order, noting first and
        // arming last.
        Arm(initial ? Trigger::InitialState : Trigger::DeltaState);
    }
    void OnStartServer() override {
        Note("start server");
        Arm(Trigger::StartServer);
    }
    void OnStopServer() override { Note("stop server"); }
    void OnStartClient() override {
        Note("start client");
        Arm(Trigger::StartClient);
    }
    void OnStopClient() override { Note("stop client"); }
    void Arm(Trigger t) {
        if (trap == t) Spring();
    }
    void Spring() {
        const bool raise = throwsAfter;  // outside a frame `this` is freed by the destruction
        // Both branches may end the life of this component, so from here on only the local copy of
        // the flag is read.
        if (victim == Victim::Object)
            eng::DestroyImmediate(gameObject());
        else
            eng::DestroyImmediate(this);
        if (raise) throw std::runtime_error("trap sprung");
    }

  private:
    void Note(const std::string& what) {
        // The journal belongs to the test fixture and outlives the components that write to it. It
        // is null for the bystander, whose callbacks would only clutter the record.
        if (journal_) journal_->push_back(tag_ + " " + what + (alive() ? "" : " after its destruction"));
    }
    std::string tag_;
    std::vector<std::string>* journal_;
};

struct Case {
    const char* name;
    Trigger trigger;
    Victim victim;
    Delivery delivery;
    bool throws = false;  // the armed callback throws after the destruction
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Decides which side gets the armed component and how many objects the server should have left at
// the end.
bool ServerSide(Trigger t) {
    return t == Trigger::StartServer || t == Trigger::Command;
}

// Runs server and client in one process, so objects of both sides write to the same journal. The
// helpers build the objects, bring the client to the ready state and produce the packets that are
// handed over without the transport.
class DestroyedByCallback : public nettest::NetTest, public ::testing::WithParamInterface<Case> {
  protected:
    std::vector<std::string> journal;
    net::EnetTransport clientTransport{nettest::FastEnet()};

    // The order of the components matters: the trap comes first and the witness second, so the
    // witness shows what the package does after the trap has sprung. The test also picks them by
    // index, 0 for the trap and 1 for the witness.
    eng::GameObject* MakeTrapObject(const char* name, std::optional<Trigger> trap) {
        auto* go = eng::GameObject::Create(name);
        go->AddComponent<net::NetworkIdentity>()->assetId = kTrapAsset;
        go->AddComponent<Recorder>("trap", &journal, trap, GetParam().victim)->throwsAfter =
            GetParam().throws;
        go->AddComponent<Recorder>("witness", &journal);
        return go;
    }
    static eng::GameObject* MakeOther() {
        auto* go = eng::GameObject::Create("Other");
        go->AddComponent<net::NetworkIdentity>()->assetId = kOtherAsset;
        go->AddComponent<Recorder>("other", nullptr);
        return go;
    }
    void ConnectReadyClient(uint16_t port) {
        const Case c = GetParam();
        std::optional<Trigger> clientTrap;
        // Only one side is armed. For a server-side trigger the client's copy gets an empty trap
        // and behaves normally.
        if (!ServerSide(c.trigger)) clientTrap = c.trigger;
        // Handlers are registered before connecting, so they are in place when the first spawn
        // message arrives.
        net::NetworkClient::RegisterSpawnHandler(kTrapAsset, [this, clientTrap](const net::SpawnMessage&) {
            return MakeTrapObject("TrapCopy", clientTrap);
        });
        net::NetworkClient::RegisterSpawnHandler(kOtherAsset,
                                                 [](const net::SpawnMessage&) { return MakeOther(); });
        ASSERT_TRUE(net::NetworkClient::Connect(&clientTransport, "127.0.0.1", port));
        // The two ends notice the connection in different frames, so each is waited for before the
        // client declares itself ready.
        ASSERT_TRUE(Pump([] { return net::NetworkClient::isConnected(); }));
        ASSERT_TRUE(Pump([] { return net::NetworkServer::connections().size() == 1; }));
        ASSERT_TRUE(net::NetworkClient::Ready());
    }
    static net::NetworkConnectionToClient* ServerConnection() {
        // Needs at least one connection; ConnectReadyClient has waited until there was exactly
        // one.
        return net::NetworkServer::connections().begin()->second.get();
    }
    template <class M>
    static std::vector<uint8_t> Packet(const M& message) {
        // Gives the message the length prefix of a packet, the form in which HandleData expects
        // it.
        net::NetworkWriter w;
        net::Messages::Write(w, message);
        return nettest::Framed(w.ToSpan());
    }
    static std::vector<uint8_t> State(net::NetworkIdentity& identity, bool initial) {
        // Serializes what the server object would send: its full state when initial is true,
        // otherwise the changes.
        net::NetworkWriter w;
        identity.SerializeAll(w, initial, eng::Time::time());
        return w.ToVector();
    }
    bool JournalHas(const std::string& line) const {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
};

TEST_P(DestroyedByCallback, StopsAtTheDestroyedObjectAndServesTheOthers) {
    const Case c = GetParam();
    // The remote calls go to Spring directly and not through Arm, so for Rpc and Command the trap
    // value has no effect and the handler fires on whichever side receives the call.
    net::RemoteCalls::RegisterRpc<Recorder>(std::string(kRpc),
                                            [](Recorder& r, net::NetworkReader&) { r.Spring(); });
    net::RemoteCalls::RegisterCommand<Recorder>(
        std::string(kCmd),
        [](Recorder& r, net::NetworkReader&, net::NetworkConnectionToClient*) { r.Spring(); }, false);
    uint16_t port = StartEchoServer();
    ConnectReadyClient(port);

    auto* other = MakeOther();
    ASSERT_TRUE(net::NetworkServer::Spawn(other));
    const uint32_t otherId = other->GetComponent<net::NetworkIdentity>()->netId();
    // The bystander must be known to the client before the trap object appears, so that its later
    // update shows the connection survived the destruction.
    ASSERT_TRUE(Pump([&] { return net::NetworkClient::FindSpawned(otherId) != nullptr; }));

    std::optional<Trigger> serverTrap;
    if (ServerSide(c.trigger)) serverTrap = c.trigger;
    auto* trap = MakeTrapObject("Trap", serverTrap);
    auto* serverIdentity = trap->GetComponent<net::NetworkIdentity>();
    const bool spawnTriggers = c.trigger == Trigger::InitialState || c.trigger == Trigger::StartClient;
    const bool spawnByHand = spawnTriggers && c.delivery == Delivery::OutsideFrame;
    // Hides the object from every connection, so the transport never delivers its spawn and the
    // message built below is the only one the client gets.
    if (spawnByHand) serverIdentity->observerFilter = [](net::NetworkConnectionToClient&) { return false; };
    ASSERT_TRUE(net::NetworkServer::Spawn(trap));  // outside a frame: OnStartServer may free the object here
    // For StartServer the object, and with it serverIdentity, may already be freed; this block
    // reads both and must be skipped.
    if (c.trigger != Trigger::StartServer) {
        const uint32_t trapId = serverIdentity->netId();
        // These pointers are to the server's components. They stay valid for the client-side
        // triggers, which destroy only the client's copy.
        Recorder* serverTrapComponent = trap->GetComponents<Recorder>()[0];
        Recorder* serverWitness = trap->GetComponents<Recorder>()[1];
        if (spawnByHand) {
            net::SpawnMessage spawn;
            spawn.netId = trapId;
            spawn.assetId = kTrapAsset;
            spawn.payload = State(*serverIdentity, true);
            // Handles the whole spawn before returning, so the trap has already sprung when the
            // next line runs.
            net::NetworkClient::session().HandleData(Packet(spawn), 0);
        } else {
            // Also right for StartClient, since the copy reads its initial state before its start
            // hook runs.
            ASSERT_TRUE(Pump([&] { return JournalHas("trap initial state"); }));
        }
        Frames(2);
        // The spawn was harmless in these cases, so the copy must exist. Clearing the journal
        // leaves only what the trigger itself causes.
        if (!spawnTriggers) {
            ASSERT_NE(net::NetworkClient::FindSpawned(trapId), nullptr);
            journal.clear();
        }
        switch (c.trigger) {
            case Trigger::DeltaState:
                // Both components change in one message; the trap's block comes first.
                serverTrapComponent->value = 1;
                serverWitness->value = 1;
                if (c.delivery == Delivery::OutsideFrame)
                    net::NetworkClient::session().HandleData(
                        Packet(net::EntityStateMessage{trapId, State(*serverIdentity, false)}), 0);
                else
                    ASSERT_TRUE(Pump([&] { return JournalHas("trap delta state"); }));
                break;
            // Over the transport the call is only sent here. Its effect is awaited by the object
            // counts near the end of the test, as it is for Command.
            case Trigger::Rpc:
                if (c.delivery == Delivery::OutsideFrame)
                    net::NetworkClient::session().HandleData(
                        Packet(net::RpcMessage{trapId, 0, net::StableHash32(kRpc), {}}), 0);
                else
                    ASSERT_TRUE(serverTrapComponent->SendRpc(kRpc, net::NetworkWriter{}));
                break;
            case Trigger::Command:
                if (c.delivery == Delivery::OutsideFrame) {
                    net::NetworkServer::HandleData(
                        ServerConnection()->connectionId(),
                        Packet(net::CommandMessage{trapId, 0, net::StableHash32(kCmd), {}}), 0);
                } else {
                    // A command starts on the client, so it is sent from the client's copy of the
                    // trap component and springs the server's one.
                    auto* copy = net::NetworkClient::FindSpawned(trapId);
                    ASSERT_NE(copy, nullptr);
                    ASSERT_TRUE(copy->gameObject()->GetComponents<Recorder>()[0]->SendCommand(
                        kCmd, net::NetworkWriter{}, 0, false));
                }
                break;
            // The spawn triggers have already fired above.
            default:
                break;
        }
        if (c.victim == Victim::OwnComponent) {
            // Only the trap component went: the object stays, and the component after it had its turn.
            Frames(2);
            auto* copy = net::NetworkClient::FindSpawned(trapId);
            ASSERT_NE(copy, nullptr);
            // The copy began with two recorders, and only the witness is left.
            EXPECT_EQ(copy->behaviours().size(), 1u);
            EXPECT_TRUE(copy->isClient());
            EXPECT_TRUE(JournalHas("witness initial state")) << ::testing::PrintToString(journal);
            EXPECT_TRUE(JournalHas("witness start client")) << ::testing::PrintToString(journal);
            // The trap was destroyed while reading its initial state, so its start hook must not
            // have run.
            EXPECT_FALSE(JournalHas("trap start client"));
        }
    }

    // The package goes on: the other object still syncs, and the gone object is known on neither side.
    other->GetComponent<Recorder>()->value = 7;
    // The value is set on the server and read from the client's copy, so a match needs a full trip
    // through the package. The copy is looked up again in each round instead of keeping a pointer
    // across frames.
    EXPECT_TRUE(Pump([&] {
        auto* copy = net::NetworkClient::FindSpawned(otherId);
        return copy && copy->GetComponent<Recorder>()->value.get() == 7;
    }));
    if (c.victim == Victim::Object) {
        // The server keeps its object when only the client's copy went.
        const size_t serverObjects = ServerSide(c.trigger) ? 1 : 2;
        // The client should know just the bystander. The server has 1 object left when its own was
        // destroyed, and 2 when only the client's copy went.
        EXPECT_TRUE(Pump([&] {
            return net::NetworkClient::spawned().size() == 1 &&
                   net::NetworkServer::spawned().size() == serverObjects;
        })) << "the client knows only the other object";
        // The counts alone would not say which object survived, so its id is checked on both
        // sides.
        EXPECT_EQ(net::NetworkClient::spawned().count(otherId), 1u);
        EXPECT_EQ(net::NetworkServer::spawned().count(otherId), 1u);
    }
    // Note adds this marker when a callback reaches a component that is no longer alive, so one
    // such line means the package called into a destroyed component.
    for (const auto& line : journal) EXPECT_EQ(line.find("after its destruction"), std::string::npos) << line;
    EXPECT_FALSE(log->Contains("state for component")) << "no state is read for a component of a gone object";
    // An exception thrown after the destruction must be caught and logged without naming the
    // component, which is gone; in the other cases nothing may be reported as thrown.
    if (c.throws)
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, " of a destroyed component threw: trap sprung"));
    else
        EXPECT_FALSE(log->Contains(eng::LogSeverity::Error, "threw"));
}

// Entries without a fifth value leave throws at false. The OwnComponent entries all use
// InitialState, which the checks on the witness and on the missing start hook rely on.
const Case kCases[] = {
    {"ObjectInInitialState", Trigger::InitialState, Victim::Object, Delivery::Transport},
    {"ObjectInInitialStateOutsideFrame", Trigger::InitialState, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInDeltaState", Trigger::DeltaState, Victim::Object, Delivery::Transport},
    {"ObjectInDeltaStateOutsideFrame", Trigger::DeltaState, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInStartClient", Trigger::StartClient, Victim::Object, Delivery::Transport},
    {"ObjectInStartClientOutsideFrame", Trigger::StartClient, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInStartServer", Trigger::StartServer, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInClientRpc", Trigger::Rpc, Victim::Object, Delivery::Transport},
    {"ObjectInClientRpcOutsideFrame", Trigger::Rpc, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInCommand", Trigger::Command, Victim::Object, Delivery::Transport},
    {"ObjectInCommandOutsideFrame", Trigger::Command, Victim::Object, Delivery::OutsideFrame},
    {"ObjectInStartClientThenThrows", Trigger::StartClient, Victim::Object, Delivery::OutsideFrame, true},
    {"ObjectInStartServerThenThrows", Trigger::StartServer, Victim::Object, Delivery::OutsideFrame, true},
    {"OwnComponentInInitialState", Trigger::InitialState, Victim::OwnComponent, Delivery::Transport},
    {"OwnComponentInInitialStateOutsideFrame", Trigger::InitialState, Victim::OwnComponent,
     Delivery::OutsideFrame},
    {"OwnComponentInInitialStateThenThrows", Trigger::InitialState, Victim::OwnComponent,
     Delivery::OutsideFrame, true},
};

// The name field becomes part of the test name, so it must be unique and limited to characters
// GoogleTest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DestroyedByCallback, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// A component asks for its identity after the identity component alone was destroyed and freed (outside a
// frame): it finds none, and reads nothing of the freed one.
using IdentityLifetime = nettest::NetTest;

TEST_F(IdentityLifetime, AComponentOutlivingItsIdentityFindsNone) {
    auto* go = eng::GameObject::Create("Lone");
    auto* identity = go->AddComponent<net::NetworkIdentity>();
    auto* recorder = go->AddComponent<Recorder>("lone", nullptr);
    // Asked once while the identity exists, so a component that remembers the answer would hold a
    // pointer to it when it is destroyed on the next line.
    EXPECT_EQ(recorder->netIdentity(), identity);
    eng::DestroyImmediate(identity);
    EXPECT_EQ(recorder->netIdentity(), nullptr);
    // Without an identity the component falls back to an id of 0 and to not being on a server,
    // instead of failing.
    EXPECT_EQ(recorder->netId(), 0u);
    EXPECT_FALSE(recorder->isServer());
}

}  // namespace
