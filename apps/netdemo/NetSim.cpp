/*
 * Runs a server and several bare client sessions in one process on engine time, and stops at the
 * first broken invariant. Setup wires the transports, the handlers and the moving objects; Tick
 * then takes each client through its phases frame by frame, while numbered messages test the
 * reliable channel and a log sink watches for warnings. After the loop CheckEnd compares what the
 * playing clients hold with the server's objects. The checks share one Verdict, which Run turns
 * into the exit status before it takes everything down again.
 */
#include "NetSim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DemoJson.h"
#include "DemoTransport.h"
#include "SimLink.h"
#include "framework/AnimState.h"
#include "framework/PPAnimator.h"
#include "framework/PPTransform.h"
#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FrameClock.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Handle.h"
#include "platform/engine/Log.h"
#include "platform/engine/Object.h"
#include "platform/engine/Time.h"
#include "platform/net/LossyTransport.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/PackageMessages.h"

namespace netdemo {

namespace {

// The asset id separates the compared objects from the players: clients make copies of this asset
// only, and the dump and the end checks skip the other.
constexpr uint32_t kObjectAsset = 1;
constexpr uint32_t kPlayerAsset = 2;
// At 60 frames a second this makes 12 numbered messages a second in each direction for each
// playing client.
constexpr long kSequenceEveryFrames = 5;
// The at-rest checks need this long of rest (and of presence) before the end.
constexpr double kSettleSeconds = 5;
// Numbered messages stop this long before the end, so that every one sent has arrived by then.
constexpr double kSequenceQuietSeconds = 2;
// The wire's rounding: positions are cut to 2 decimals, angles to steps of 0.02 degree.
constexpr float kPositionRounding = 0.01f;
// CheckEnd adds these roundings to the sender's own error limits, since a copy cannot be closer
// than the wire allows.
constexpr float kAngleRounding = 0.02f;
// Registered on each object's animator; SimMotion plays "Run" or "Idle" on layer 0 and "Aim" or
// "Empty" on layer 1.
const char* const kAnimations[] = {"Run", "Idle", "Aim", "Empty"};

// A numbered reliable message, sent both ways.
struct SimSequence {
    static constexpr std::string_view kTypeName = "netdemo.SimSequence";
    // Counts up from 1 separately for each direction of a connection, so a receiver that starts at
    // 0 expects its last number plus one.
    uint32_t n = 0;
    template <class S>
    void Serialize(S& s) {
        s.Value(n);
    }
};

// The first broken invariant, with its frame.
struct Verdict {
    // An empty name means that no invariant is broken so far.
    std::string name, what;
    long frame = 0;
    bool broken() const { return !name.empty(); }
    void Break(const std::string& invariant, const std::string& why) {
        // Later failures are often consequences of the first, so they must not replace its text or
        // frame.
        if (broken()) return;
        name = invariant;
        what = why;
        frame = eng::Time::frameCount();
    }
};

// Every warning and error line of the run breaks "no-warning".
class WarningWatch final : public eng::LogSink {
  public:
    explicit WarningWatch(Verdict* verdict) : verdict_(verdict) {}
    void Write(eng::LogSeverity severity, std::string_view message) override {
        if (severity == eng::LogSeverity::Info) return;
        verdict_->Break("no-warning",
                        std::string(severity == eng::LogSeverity::Warning ? "warning: " : "error: ") +
                            std::string(message));
    }

  private:
    // Not owned; it points to the verdict of the running Simulation.
    Verdict* verdict_;
};

// With 10 s of motion and 5 s of rest an object moves in [0, 10), rests in [10, 15), moves in [15,
// 25) and then rests to the end. A negative restSeconds means there is no second motion.
bool Moving(const SimOptions& o, double t) {
    if (o.motion == "static") return false;
    if (t < o.moveSeconds) return true;
    return o.restSeconds >= 0 && t >= o.moveSeconds + o.restSeconds && t < 2 * o.moveSeconds + o.restSeconds;
}

// Has to agree with Moving, because CheckEnd measures the rest from here: the same 10 s and 5 s
// give 25, without a second motion 10.
double LastMotionEnd(const SimOptions& o) {
    if (o.motion == "static") return 0;
    return o.restSeconds >= 0 ? 2 * o.moveSeconds + o.restSeconds : o.moveSeconds;
}

// Moves one server object while the timeline says so and plays its animations.
class SimMotion final : public eng::Component {
  public:
    SimMotion(const SimOptions* options, eng::Vector3 base, float phase, float speed)
        : options_(options), base_(base), phase_(phase), speed_(speed) {}
    // The pose is computed from the absolute time and not added up frame by frame, so no error
    // accumulates. While resting, the object stays where its last moving frame put it; a second
    // motion starts where the curve is by then, which can be a jump.
    void Update() override {
        const double t = eng::Time::time();
        const bool moving = Moving(*options_, t);
        // Done before the return for resting objects, so that the first resting frame already
        // switches to "Idle" and "Empty".
        if (auto* anim = GetComponent<PP::PPAnimator>()) {
            anim->PlayAnim(moving ? "Run" : "Idle", 0);
            anim->PlayAnim(moving ? "Aim" : "Empty", 1);
        }
        if (!moving) return;
        const float ft = static_cast<float>(t);
        // Only the height changes, by up to 2 either way; x, z and the rotation stay as they were.
        if (options_->motion == "movey") {
            transform()->setLocalPosition(base_ + eng::Vector3{0, 2.0f * std::sin(ft * speed_ + phase_), 0});
            return;
        }
        // The object stays within 3 of its base on x and z. The factor 0.7 gives z a different
        // rate, so the path is not a plain circle.
        transform()->setLocalPosition(base_ + eng::Vector3{3.0f * std::sin(ft * speed_ + phase_), 0,
                                                           3.0f * std::cos(ft * speed_ * 0.7f + phase_)});
        // Turns by 40 degrees a second times the speed; 57.3 converts the phase from radians to
        // degrees. At t = 10 with speed 1 and phase 0 the 400 degrees become 40.
        const float heading = std::fmod(ft * 40.0f * speed_ + phase_ * 57.3f, 360.0f);
        transform()->setLocalEulerAngles({0, heading, 0});
    }

  private:
    const SimOptions* options_;
    eng::Vector3 base_;
    float phase_, speed_;
};

// Builds server objects and client copies alike. A copy needs the same networked components as its
// original, because DeserializeAll reads into it what the original's identity wrote. The animation
// callbacks are empty since just the names are compared.
eng::GameObject* MakeObject(const char* name) {
    auto* go = eng::GameObject::Create(name);
    go->AddComponent<net::NetworkIdentity>()->assetId = kObjectAsset;
    go->AddComponent<Framework::PPTransform>();
    auto* anim = go->AddComponent<PP::PPAnimator>();
    for (const char* a : kAnimations) anim->RegisterAnim(a, [](const std::string&) {});
    return go;
}

using AnimNames = std::pair<std::optional<std::string>, std::optional<std::string>>;

// One client: a bare session with its own copy of every object it was sent.
struct SimClient {
    // Runs from Waiting through Connecting to Playing; a client that leaves goes to Left and from
    // there back to Connecting.
    enum class Phase { Waiting, Connecting, Playing, Left };
    int slot = 0;
    Phase phase = Phase::Waiting;
    net::ClientSession session;
    // This and conditions are plain pointers to the current connection's transports, which Connect
    // hands to the fan-in; both are replaced on a rejoin.
    net::Transport* link = nullptr;
    net::LossyTransport* conditions = nullptr;
    int connectionId = 0;
    bool readySent = false;
    // A leaveAt of -1 means the client does not leave, or has already done so. enteredAt is the
    // time of the latest Connect, from which CheckEnd measures how long the client was present.
    double joinAt = 0, leaveAt = -1, enteredAt = 0;
    // Drawn once in Setup, so a client that comes back gets its player in the same place.
    eng::Vector3 playerPos;
    std::map<uint32_t, eng::Handle<eng::GameObject>> copies;  // by network id
    // The current animation names by network id: first for layer 0, second for layer 1.
    std::map<uint32_t, AnimNames> anims;
    // The last numbers sent and received on the current connection, both back to 0 on a rejoin.
    uint32_t sent = 0, received = 0;

    // Gives null for an id the client was not sent as well as for a copy that has since been
    // destroyed, so callers need one test.
    Framework::PPTransform* Copy(uint32_t netId) const {
        auto it = copies.find(netId);
        eng::GameObject* go = it == copies.end() ? nullptr : it->second.Get();
        return go ? go->GetComponent<Framework::PPTransform>() : nullptr;
    }
    // The objects are destroyed before the map is cleared, as the handles in it are the way to
    // reach them.
    void DropCopies() {
        for (auto& [id, go] : copies)
            if (go) eng::DestroyImmediate(go.Get());
        copies.clear();
        anims.clear();
    }
};

// What the server counts per connection.
struct ServerSide {
    // The server's half of the numbering. It is created on connect and erased on disconnect, so a
    // new connection starts from 0 like its client.
    uint32_t sent = 0, received = 0;
};

class Simulation {
  public:
    explicit Simulation(const SimOptions& o) : o_(o) {}

    int Run();

  private:
    void Setup();
    void RegisterClientHandlers(SimClient& c);
    void Tick();
    void Connect(SimClient& c);
    void Leave(SimClient& c);
    void Advance(SimClient& c, double t);
    void CheckEnd();
    std::string DumpLine() const;
    bool WriteStats(const std::string& path) const;

    // Kept by reference, and the SimMotion components point to the same options, so the caller's
    // options must outlive the run.
    const SimOptions& o_;
    Verdict verdict_;
    // This and counting_ point into the chain that serverTransport_ owns: the counting transport
    // on the outside, the fan-in within it.
    SimServerTransport* fanIn_ = nullptr;
    CountingTransport* counting_ = nullptr;
    std::unique_ptr<net::Transport> serverTransport_;
    std::vector<std::unique_ptr<SimClient>> clients_;
    std::map<int, ServerSide> serverSide_;            // by connection id
    // Entries stay after a client left, because WriteStats reports the faults of ended connections
    // too.
    std::map<int, net::LossyTransport*> conditions_;  // by connection id
    std::mt19937_64 rng_;
    // Counts finished ticks from 0, so the first tick already satisfies the test for every fifth
    // frame.
    long frames_ = 0;
};

void Simulation::Setup() {
    // Both generators are seeded before any object is made, since the placement and the motion
    // draw from this one right away.
    rng_.seed(o_.seed);
    Framework::PPTransform::SeedSpread(o_.seed);
    Framework::PPTransformFunctionHelper::Register();
    PP::AnimState::Register();

    // The plain pointers are taken before each move, after which the unique_ptr is empty. The
    // server is given the outer transport, so its traffic passes the counter; Connect later adds
    // links to the inner one.
    auto fanIn = std::make_unique<SimServerTransport>();
    fanIn_ = fanIn.get();
    auto counting = std::make_unique<CountingTransport>(std::move(fanIn));
    counting_ = counting.get();
    serverTransport_ = std::move(counting);

    // No authenticator: every connection is admitted as it comes (what the server does without this
    // callback).
    net::NetworkServer::onConnected = [this](net::NetworkConnectionToClient& conn) {
        conn.SetAuthenticated(true);
        // Puts the numbering at 0 before the first message of the connection is handled.
        serverSide_[conn.connectionId()] = ServerSide{};
    };
    net::NetworkServer::onDisconnected = [this](net::NetworkConnectionToClient& conn) {
        serverSide_.erase(conn.connectionId());
        net::NetworkServer::DestroyPlayerForConnection(conn);
    };
    net::NetworkServer::Listen(serverTransport_.get());  // before the handler: listening resets them
    net::NetworkServer::RegisterHandler<SimSequence>(
        [this](net::NetworkConnectionToClient& conn, SimSequence& m) {
            ServerSide& side = serverSide_[conn.connectionId()];
            // After message 3 only 4 is accepted: 5 shows a loss, 3 a duplicate and 2 a
            // reordering.
            if (m.n != side.received + 1)
                verdict_.Break("reliable-order", "the server got message " + std::to_string(m.n) +
                                                     " of connection " + std::to_string(conn.connectionId()) +
                                                     " after " + std::to_string(side.received));
            side.received = m.n;
        },
        false);

    // The phase covers a full turn in radians, so the objects are spread over the whole motion
    // curve instead of moving in step.
    std::uniform_real_distribution<float> jitterPos(-0.5f, 0.5f), phase(0.0f, 6.2831853f), speed(0.5f, 1.5f);
    for (int i = 0; i < o_.objects; ++i) {
        auto* go = MakeObject("Object");
        // Object 45 is in column 5 of row 2, which puts it at x = 5 * 3 - 30 = -15 and z = 6, each
        // shifted by up to 0.5.
        const int column = i % 20, row = i / 20;  // a grid of 20 columns, 3 m apart
        eng::Vector3 base{static_cast<float>(column) * 3.0f - 30.0f + jitterPos(rng_), 0,
                          static_cast<float>(row) * 3.0f + jitterPos(rng_)};
        // The object is placed and given its motion before Spawn, so it is complete when the
        // server first knows it.
        go->transform()->setLocalPosition(base);
        go->AddComponent<SimMotion>(&o_, base, phase(rng_), speed(rng_));
        net::NetworkServer::Spawn(go);
    }

    // A negative time means the option was not given. For a run of 60 s the late joiners then come
    // at 30 s and the leavers go at 15 s.
    const double joinAt = o_.joinAt >= 0 ? o_.joinAt : o_.seconds / 2;
    const double leaveAt = o_.leaveAt >= 0 ? o_.leaveAt : o_.seconds / 4;
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    for (int i = 0; i < o_.clients; ++i) {
        auto c = std::make_unique<SimClient>();
        c->slot = i;
        // Late joiners are taken from the end of the list and leavers from its start: with 4
        // clients and one of each, client 3 joins late and client 0 leaves.
        c->joinAt = i >= o_.clients - o_.lateJoiners ? joinAt : 0;
        c->leaveAt = i < o_.disconnects ? leaveAt : -1;
        c->playerPos = {place(rng_), 0, place(rng_)};
        // The handlers keep a plain pointer to the client. It stays valid when the vector grows,
        // because the vector moves the unique_ptr and not the client.
        RegisterClientHandlers(*c);
        clients_.push_back(std::move(c));
    }
}

void Simulation::RegisterClientHandlers(SimClient& c) {
    // The handlers are registered once per client and serve its later connection as well, so they
    // must read the client's present state and keep none of their own.
    SimClient* client = &c;
    auto copyName = "Copy" + std::to_string(c.slot);
    c.session.RegisterHandler<net::SpawnMessage>(
        [this, client, copyName](net::SpawnMessage& m) {
            if (m.assetId != kObjectAsset) return;
            // Within one connection an object may be spawned once. A rejoin does not trip this, as
            // Leave has emptied the map.
            if (client->copies.count(m.netId)) {
                verdict_.Break("reliable-order", "client " + std::to_string(client->slot) +
                                                     " was sent object " + std::to_string(m.netId) +
                                                     " twice");
                return;
            }
            auto* go = MakeObject(copyName.c_str());
            // The pose comes from the message itself, the state of the components from the payload
            // that is read next.
            go->transform()->setLocalPosition(m.position);
            go->transform()->setLocalRotation(m.rotation);
            go->transform()->setLocalScale(m.scale);
            client->copies[m.netId] = go;
            net::NetworkReader r(m.payload);
            go->GetComponent<net::NetworkIdentity>()->DeserializeAll(r, true);
            // Takes the starting names from the state just read. An animation that never changes
            // afterwards would otherwise be missing from the comparison.
            const PP::AnimState& s = go->GetComponent<PP::PPAnimator>()->animState;
            client->anims[m.netId] = {s.curAnimID, s.layer1AnimID};
        },
        false);
    c.session.RegisterHandler<net::ObjectDestroyMessage>(
        [client](net::ObjectDestroyMessage& m) {
            // Ids the client holds no copy of, such as those of players, are ignored.
            auto it = client->copies.find(m.netId);
            if (it == client->copies.end()) return;
            if (it->second) eng::DestroyImmediate(it->second.Get());
            client->copies.erase(it);
            client->anims.erase(m.netId);
        },
        false);
    c.session.RegisterHandler<net::EntityStateMessage>(
        [client](net::EntityStateMessage& m) {
            // Updates for players and for copies already gone end here, before their payload is
            // read.
            auto it = client->copies.find(m.netId);
            if (it == client->copies.end() || !it->second) return;
            net::NetworkReader r(m.payload);
            it->second->GetComponent<net::NetworkIdentity>()->DeserializeAll(r, false);
        },
        false);
    // These three messages need no action from a bare session; the empty handlers just take them.
    c.session.RegisterHandler<net::ChangeOwnerMessage>([](net::ChangeOwnerMessage&) {}, false);
    c.session.RegisterHandler<net::NotReadyMessage>([](net::NotReadyMessage&) {}, false);
    c.session.RegisterHandler<net::SceneMessage>([](net::SceneMessage&) {}, false);
    c.session.RegisterHandler<SimSequence>(
        [this, client](SimSequence& m) {
            // The same rule as on the server, for the other direction.
            if (m.n != client->received + 1)
                verdict_.Break("reliable-order", "client " + std::to_string(client->slot) + " got message " +
                                                     std::to_string(m.n) + " after " +
                                                     std::to_string(client->received));
            client->received = m.n;
        },
        false);
    auto& h = c.session.handlers();
    // Registered raw because the object's network id is read together with the state and then
    // selects the copy.
    h.RegisterRaw(
        net::Messages::Id<Framework::PPTransformState>(),
        [client](net::NetworkConnectionToServer&, net::NetworkReader& r, int) {
            uint32_t netId = 0;
            Framework::PPTransformState s = Framework::PPTransformFunctionHelper::DeSerializeWithId(r, netId);
            // A state for an object the client does not hold is dropped: an unreliable packet can
            // arrive before the spawn or after the destroy.
            if (Framework::PPTransform* copy = client->Copy(netId)) copy->HandleMsg(s);
        },
        false);
    h.RegisterRaw(
        net::Messages::Id<PP::AnimState>(),
        [client](net::NetworkConnectionToServer&, net::NetworkReader& r, int) {
            // The id and the two names must be read in the order in which they were written.
            const uint32_t netId = r.ReadUInt32();
            PP::AnimState s;
            s.curAnimID = r.ReadString();
            s.layer1AnimID = r.ReadString();
            // The names a client's animator takes from the message (its handler needs the process's full
            // client, which these sessions are not).
            if (client->copies.count(netId)) client->anims[netId] = {s.curAnimID, s.layer1AnimID};
        },
        false);
}

void Simulation::Connect(SimClient& c) {
    // Asked for before the link exists, because the link and both seeds are built from it.
    const int id = fanIn_->NextConnectionId();
    // The options are in milliseconds, the transports take seconds. The id is part of both seeds,
    // so each connection draws its own delays and faults: seed 1 and id 1 give 1000004 here and
    // 7920 below.
    std::unique_ptr<net::Transport> link =
        std::make_unique<SimLink>(id, o_.latency / 1000.0, o_.jitter / 1000.0, o_.seed * 1000003u + id);
    net::LossSettings ls;
    ls.loss = o_.loss;
    ls.latency = o_.latency / 1000.0;
    ls.jitter = o_.jitter / 1000.0;
    ls.seed = o_.seed * 7919u + static_cast<uint64_t>(id);
    auto conditions = std::make_unique<net::LossyTransport>(std::move(link), ls);
    c.conditions = conditions.get();
    conditions_[id] = c.conditions;
    c.link = fanIn_->AddLink(std::move(conditions));
    c.connectionId = id;
    // A rejoining client must send its ready message again and start numbering from 1, as the
    // server does for the new connection.
    c.readySent = false;
    c.sent = c.received = 0;
    c.phase = SimClient::Phase::Connecting;
    c.enteredAt = eng::Time::time();
    if (!c.session.Connect(c.link, "sim", 0))
        verdict_.Break("no-warning", "client " + std::to_string(c.slot) + " could not connect");
}

// The copies have to go as well: the server sends its objects again after a rejoin, and a copy
// still held would count as sent twice.
void Simulation::Leave(SimClient& c) {
    c.session.Disconnect();
    c.DropCopies();
    c.phase = SimClient::Phase::Left;
}

// Takes a client at most one phase further each frame, so that the engine and the network run
// between the steps.
void Simulation::Advance(SimClient& c, double t) {
    switch (c.phase) {
        case SimClient::Phase::Waiting:
            if (t >= c.joinAt) Connect(c);
            return;
        case SimClient::Phase::Left:
            // A client that left at 15 s with a rejoinAfter of 5 connects again at 20 s. Setting
            // leaveAt to -1 first keeps it from leaving a second time.
            if (c.leaveAt >= 0 && t >= c.leaveAt + o_.rejoinAfter) {
                c.leaveAt = -1;  // once
                Connect(c);
            }
            return;
        case SimClient::Phase::Connecting: {
            // Joining takes several frames. The session must be connected, the server must know
            // the connection, and the server must have handled the ready message before the player
            // is added; until then the step returns and is tried again in the next frame.
            if (!c.session.isConnected()) return;
            net::NetworkConnectionToClient* conn = net::NetworkServer::FindConnection(c.connectionId);
            if (!conn) return;
            // The flag keeps the message from being sent again in each frame while the first one
            // is still on its way.
            if (!c.readySent) {
                c.session.Send(net::ReadyMessage{});
                c.readySent = true;
            }
            if (!conn->isReady()) return;
            // The player is made on the server and belongs to the connection;
            // DestroyPlayerForConnection removes it when the client goes.
            auto* player = eng::GameObject::Create("Player");
            player->AddComponent<net::NetworkIdentity>()->assetId = kPlayerAsset;
            player->transform()->setPosition(c.playerPos);
            net::NetworkServer::AddPlayerForConnection(*conn, player);
            c.phase = SimClient::Phase::Playing;
            return;
        }
        case SimClient::Phase::Playing:
            // Tested before the session's state, so that a planned departure is not reported as a
            // lost connection.
            if (c.leaveAt >= 0 && t >= c.leaveAt) {
                Leave(c);
                return;
            }
            // Reached only by a client that should still be there, which makes an inactive session
            // a failure.
            if (!c.session.active()) {
                verdict_.Break("no-warning", "client " + std::to_string(c.slot) + " lost its connection");
                return;
            }
            // In a run of 60 s the last number goes out before 58 s, which leaves delayed messages
            // time to arrive.
            if (frames_ % kSequenceEveryFrames == 0 && t < o_.seconds - kSequenceQuietSeconds) {
                if (auto* conn = net::NetworkServer::FindConnection(c.connectionId)) {
                    ServerSide& side = serverSide_[c.connectionId];
                    // The counter rises before the send, so the first message carries 1 and
                    // side.sent is always the last number sent. CheckEnd compares that with what
                    // the client received.
                    conn->Send(SimSequence{++side.sent}, net::Channels::Reliable);
                }
                c.session.Send(SimSequence{++c.sent}, net::Channels::Reliable);
            }
            return;
    }
}

void Simulation::Tick() {
    const double t = eng::Time::time();
    // The clients advance in slot order, which keeps the order of connections and sends the same
    // from run to run.
    for (auto& c : clients_) Advance(*c, t);
    ++frames_;
}

// Makes one JSON line with the server's objects and each client's copies at this moment. Both are
// listed in id order, so that a copy is easily matched with its original and lines of different
// runs compare.
std::string Simulation::DumpLine() const {
    std::vector<std::pair<uint32_t, net::NetworkIdentity*>> objects;
    for (const auto& [id, h] : net::NetworkServer::spawned())
        if (auto* i = h.Get(); i && i->assetId == kObjectAsset) objects.emplace_back(id, i);
    // The ids are distinct, so the order never depends on the pointers.
    std::sort(objects.begin(), objects.end());
    std::string line = "{\"t\":" + JsonNumber(eng::Time::time()) +
                       ",\"frame\":" + std::to_string(eng::Time::frameCount()) + ",\"server\":[";
    for (size_t i = 0; i < objects.size(); ++i) {
        auto* tr = objects[i].second->transform();
        const PP::AnimState& s = objects[i].second->GetComponent<PP::PPAnimator>()->animState;
        line += std::string(i ? "," : "") + "{\"id\":" + std::to_string(objects[i].first) +
                ",\"pos\":" + JsonVector(tr->localPosition()) +
                ",\"euler\":" + JsonVector(tr->localEulerAngles()) + ",\"anim\":[" + JsonText(s.curAnimID) +
                "," + JsonText(s.layer1AnimID) + "]}";
    }
    line += "],\"clients\":[";
    for (size_t k = 0; k < clients_.size(); ++k) {
        const SimClient& c = *clients_[k];
        line += std::string(k ? "," : "") + "{\"client\":" + std::to_string(c.slot) +
                ",\"connection\":" + std::to_string(c.connectionId) + ",\"objects\":[";
        bool first = true;
        for (const auto& entry : c.copies) {
            const uint32_t id = entry.first;
            // Copies whose object no longer exists are left out of the line.
            Framework::PPTransform* copy = c.Copy(id);
            if (!copy) continue;
            auto anim = c.anims.find(id);
            // The values are those the networked transform holds for the copy, the same ones
            // CheckEnd compares. Without recorded names both animations are written as null.
            line +=
                std::string(first ? "" : ",") + "{\"id\":" + std::to_string(id) +
                ",\"pos\":" + JsonVector(copy->localPos()) + ",\"euler\":" + JsonVector(copy->localAngle()) +
                ",\"anim\":[" +
                (anim == c.anims.end() ? std::string("null,null")
                                       : JsonText(anim->second.first) + "," + JsonText(anim->second.second)) +
                "]}";
            first = false;
        }
        line += "]}";
    }
    return line + "]}";
}

// Checks in order of cost and meaning: first the message counts, then whether the scene rested
// long enough, then each object. The first failure ends it.
void Simulation::CheckEnd() {
    if (verdict_.broken()) return;
    const double t = eng::Time::time();
    for (const auto& c : clients_) {
        // A client that has left or is still connecting has no complete picture to compare.
        if (c->phase != SimClient::Phase::Playing) continue;
        const std::string who = "client " + std::to_string(c->slot);
        auto side = serverSide_.find(c->connectionId);
        const uint32_t serverSent = side == serverSide_.end() ? 0 : side->second.sent;
        const uint32_t serverReceived = side == serverSide_.end() ? 0 : side->second.received;
        // The order check cannot see a missing tail: if 7 of 8 messages arrived in order, only
        // this count shows the loss.
        if (c->received != serverSent || serverReceived != c->sent) {
            verdict_.Break("reliable-all",
                           who + " got " + std::to_string(c->received) + " of the server's " +
                               std::to_string(serverSent) + " numbered messages, the server " +
                               std::to_string(serverReceived) + " of its " + std::to_string(c->sent));
            return;
        }
    }
    // The rest begins with the last motion or the last join, whichever is later. With motion until
    // 25 s and a join at 30 s, a run that ends at 33 s has rested 3 s and is not compared; one
    // that ends at 60 s is.
    double settledSince = LastMotionEnd(o_);
    for (const auto& c : clients_)
        if (c->phase == SimClient::Phase::Playing) settledSince = std::max(settledSince, c->enteredAt);
    if (t - settledSince < kSettleSeconds) {
        std::printf(
            "netdemo sim: converged and animation not checked: the run ends %.3g s after the last motion "
            "or join, less than %g s\n",
            t - settledSince, kSettleSeconds);
        // Too short a rest is not a failure: the note is printed and the verdict stays as it is.
        return;
    }
    std::vector<std::pair<uint32_t, net::NetworkIdentity*>> objects;
    for (const auto& [id, h] : net::NetworkServer::spawned())
        if (auto* i = h.Get(); i && i->assetId == kObjectAsset) objects.emplace_back(id, i);
    std::sort(objects.begin(), objects.end());
    for (const auto& c : clients_) {
        if (c->phase != SimClient::Phase::Playing) continue;
        const std::string who = "client " + std::to_string(c->slot);
        // Finds copies the server no longer has, which the loop over the server's objects would
        // not notice.
        if (c->copies.size() != objects.size()) {
            verdict_.Break("converged", who + " holds " + std::to_string(c->copies.size()) +
                                            " objects, the server " + std::to_string(objects.size()));
            return;
        }
        for (const auto& [id, identity] : objects) {
            Framework::PPTransform* copy = c->Copy(id);
            auto* sent = identity->GetComponent<Framework::PPTransform>();
            if (!copy) {
                verdict_.Break("converged", who + " does not hold object " + std::to_string(id));
                return;
            }
            const eng::Vector3 p = identity->transform()->localPosition(), q = copy->localPos();
            const eng::Vector3 a = identity->transform()->localEulerAngles(), b = copy->localAngle();
            // Applies to each axis by itself. If posError were 0.05, a copy could be off by 0.06
            // on x, y and z at once and still pass.
            const float posLimit = sent->posError + kPositionRounding,
                        angleLimit = sent->angleError + kAngleRounding;
            const bool posOk = std::fabs(p.x - q.x) <= posLimit && std::fabs(p.y - q.y) <= posLimit &&
                               std::fabs(p.z - q.z) <= posLimit;
            // The remainder is taken first because the difference can span a whole turn: 360.01
            // becomes 0.01 before ConvertAngle gets it.
            auto angle = [](float d) {
                return std::fabs(Framework::PPTransform::ConvertAngle(std::fmod(d, 360.0f)));
            };
            // The rotation of an object that does not send it is not compared.
            const bool angleOk =
                !sent->syncRot || (angle(a.x - b.x) <= angleLimit && angle(a.y - b.y) <= angleLimit &&
                                   angle(a.z - b.z) <= angleLimit);
            if (!posOk || !angleOk) {
                verdict_.Break("converged", who + " holds object " + std::to_string(id) + " at " +
                                                JsonVector(q) + " " + JsonVector(b) + ", the server at " +
                                                JsonVector(p) + " " + JsonVector(a));
                return;
            }
            const PP::AnimState& s = identity->GetComponent<PP::PPAnimator>()->animState;
            auto names = c->anims.find(id);
            // The names are optional values: an absent one equals only another absent one, not an
            // empty text.
            if (names == c->anims.end() || names->second.first != s.curAnimID ||
                names->second.second != s.layer1AnimID) {
                verdict_.Break("animation",
                               who + " plays " +
                                   (names == c->anims.end() ? std::string("nothing")
                                                            : JsonText(names->second.first) + "," +
                                                                  JsonText(names->second.second)) +
                                   " on object " + std::to_string(id) + ", the server " +
                                   JsonText(s.curAnimID) + "," + JsonText(s.layer1AnimID));
                return;
            }
        }
    }
}

// Returns false when the file cannot be opened or a write has failed. It reads the transports' own
// counters, so it must run while the links still exist.
bool Simulation::WriteStats(const std::string& path) const {
    std::ofstream out(path);
    if (!out) return false;
    out << "{\"seed\":" << o_.seed << ",\"frames\":" << eng::Time::frameCount()
        << ",\"seconds\":" << JsonNumber(eng::Time::time()) << ",\"connections\":[";
    bool first = true;
    for (const auto& [id, c] : counting_->stats()) {
        out << (first ? "" : ",") << "{\"id\":" << id << ",\"address\":" << JsonText(c.address)
            << ",\"sent\":";
        WriteDirectionJson(out, c.sent);
        out << ",\"received\":";
        WriteDirectionJson(out, c.received);
        // The fault counts are added only where a link with conditions was recorded for the id.
        if (auto it = conditions_.find(id); it != conditions_.end()) {
            const net::LossyTransport::Stats& s = it->second->stats();
            out << ",\"unreliable_faults\":{\"sent\":" << s.sent << ",\"dropped\":" << s.dropped
                << ",\"duplicated\":" << s.duplicated << ",\"reordered\":" << s.reordered
                << ",\"delayed\":" << s.delayed << "}";
        }
        out << "}";
        first = false;
    }
    out << "]}\n";
    return static_cast<bool>(out);
}

int Simulation::Run() {
    // Engine, log and server state is global, so a run starts from a reset engine and from sinks
    // of its own.
    eng::Engine::Reset();
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::ConsoleSink>());
    if (!o_.logFile.empty()) {
        try {
            eng::Log::AddSink(std::make_shared<eng::FileSink>(o_.logFile));
        } catch (const std::exception& e) {
            // This return and the next come before Setup, when there are no connections or objects
            // to take down.
            std::cerr << "netdemo: " << e.what() << "\n";
            return 1;
        }
    }
    // Added before Setup, so that warnings raised while the scene is built count too.
    eng::Log::AddSink(std::make_shared<WarningWatch>(&verdict_));
    std::ofstream dump;
    if (!o_.dumpFile.empty()) {
        dump.open(o_.dumpFile);
        if (!dump) {
            std::cerr << "netdemo: cannot write " << o_.dumpFile << "\n";
            return 1;
        }
    }
    Setup();
    eng::FrameClock clock;
    // The result is not looked at because the option's validator has already accepted the text
    // with the same function.
    eng::ParseFixedStep(o_.fixedStep, clock.step);
    clock.fast = true;
    double nextDump = 0;
    eng::Engine::Run(
        1 / clock.step,
        [&] {
            const double t = eng::Time::time();
            // The next dump is counted from this one, so the interval is a minimum: with 0.2 s
            // steps and an interval of 0.5 s the lines come at 0, 0.6 and 1.2 s.
            if (dump.is_open() && t >= nextDump) {
                dump << DumpLine() << "\n";
                nextDump = t + o_.dumpInterval;
            }
            // Comes after the dump and before Tick, so a broken run stops without advancing the
            // clients again.
            if (verdict_.broken() || t >= o_.seconds) return true;
            Tick();
            return false;
        },
        clock);
    // Has to come before the teardown below, while the clients still hold their copies.
    CheckEnd();
    // The last line shows the state the checks saw, whatever the interval, and for a broken run
    // the state it stopped in.
    if (dump.is_open()) dump << DumpLine() << "\n";
    int status = 0;
    if (verdict_.broken()) {
        std::cerr << "netdemo sim: invariant " << verdict_.name << " broken at frame " << verdict_.frame
                  << ": " << verdict_.what << "\n";
        status = 1;
    }
    // Written for a broken run as well, and before the server and its links are shut down.
    if (!o_.statsFile.empty() && !WriteStats(o_.statsFile)) {
        std::cerr << "netdemo: cannot write " << o_.statsFile << "\n";
        status = 1;
    }
    // The clients go first and the server after them. Its callbacks are cleared only after the
    // shutdown, so that disconnects can still remove players, but they must be cleared, since they
    // refer to this object.
    for (auto& c : clients_) {
        c->session.Disconnect();
        c->DropCopies();
    }
    net::NetworkServer::Shutdown();
    net::NetworkServer::onConnected = {};
    net::NetworkServer::onDisconnected = {};
    net::NetworkServer::UnregisterHandler<SimSequence>();
    eng::Engine::Reset();
    clients_.clear();
    if (status == 0)
        std::printf("netdemo sim: seed %llu: every invariant held over %ld frames\n",
                    static_cast<unsigned long long>(o_.seed), frames_);
    return status;
}

}  // namespace

// The parser keeps references to the fields of o, so o must live until parsing is done. Options
// without a printed default have theirs explained in the help text or are off.
CLI::App* AddSimCommand(CLI::App& app, SimOptions& o) {
    auto* sim = app.add_subcommand(
        "sim", "server and clients in one process over in-process links, on a fixed step: one seed, one run");
    sim->add_option("--seed", o.seed, "seed of the placement, the motion and every fault")
        ->capture_default_str();
    sim->add_option("--clients", o.clients, "clients")->check(CLI::Range(0, 256))->capture_default_str();
    sim->add_option("--objects", o.objects, "server objects with a networked transform and animator")
        ->check(CLI::Range(0, 10000))
        ->capture_default_str();
    sim->add_option("--motion", o.motion, "how the objects move")
        ->check(CLI::IsMember({"static", "movey", "wander"}))
        ->capture_default_str();
    sim->add_option("--loss", o.loss, "probability that an unreliable packet is lost")
        ->check(CLI::Range(0.0, 1.0));
    sim->add_option("--latency", o.latency, "milliseconds of delay on both channels")
        ->check(CLI::Range(0.0, 10000.0));
    sim->add_option("--jitter", o.jitter, "up to this many more milliseconds, drawn per packet")
        ->check(CLI::Range(0.0, 10000.0));
    sim->add_option("--seconds", o.seconds, "seconds of engine time")
        ->check(CLI::Range(0.001, 86400.0))
        ->capture_default_str();
    // The check runs the same parser as the simulation, so a malformed step is refused on the
    // command line.
    sim->add_option("--fixed-step", o.fixedStep, "engine time a frame (\"1/60\" or \"0.016667\")")
        ->check(CLI::Validator(
            [](std::string& s) {
                double seconds = 0;
                return eng::ParseFixedStep(s, seconds) ? std::string()
                                                       : "expected seconds or a fraction, got " + s;
            },
            "S"))
        ->capture_default_str();
    sim->add_option("--move-seconds", o.moveSeconds, "the objects move this long, then rest")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sim->add_option("--rest-seconds", o.restSeconds,
                    "after resting this long the objects move again for --move-seconds, then rest to the end")
        ->check(CLI::NonNegativeNumber);
    sim->add_option("--late-joiners", o.lateJoiners, "this many of the clients join at --join-at")
        ->check(CLI::NonNegativeNumber);
    sim->add_option("--join-at", o.joinAt, "seconds (default: half of --seconds)")
        ->check(CLI::NonNegativeNumber);
    sim->add_option("--disconnects", o.disconnects,
                    "this many of the clients leave at --leave-at and come back --rejoin-after later")
        ->check(CLI::NonNegativeNumber);
    sim->add_option("--leave-at", o.leaveAt, "seconds (default: a quarter of --seconds)")
        ->check(CLI::NonNegativeNumber);
    sim->add_option("--rejoin-after", o.rejoinAfter, "seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sim->add_option("--dump", o.dumpFile, "write the server's and every client's objects as JSON Lines");
    sim->add_option("--dump-interval", o.dumpInterval, "seconds of engine time between dump lines")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sim->add_option("--stats", o.statsFile,
                    "write traffic counts and faults per connection as JSON at the end");
    sim->add_option("--log-file", o.logFile, "write the log (severity, tab, message) to this file");
    return sim;
}

int RunSim(const SimOptions& options) {
    // Compares options with each other, which the checks on single options cannot do. Equal counts
    // are allowed. The status is 2 for such input, while a broken invariant or a file that cannot
    // be written gives 1.
    if (options.lateJoiners > options.clients || options.disconnects > options.clients) {
        std::cerr << "netdemo sim: --late-joiners and --disconnects count clients: at most --clients\n";
        return 2;
    }
    Simulation sim(options);
    return sim.Run();
}

}  // namespace netdemo
