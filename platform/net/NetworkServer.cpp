/*
 * Runs the server side of the network as one process-wide state: it takes connections from a
 * transport and from the host's in-process loopback, dispatches their messages, and tracks which
 * connection observes which spawned object. Listen hooks EarlyUpdate and LateUpdate into the
 * engine's frame; the first takes in packets and sends answers, the second sends changed object
 * state. Whether a connection sees an object is decided by Observes or SetInView, after which the
 * identity's observers and the connection's observing_ set change together. Object code and
 * callbacks may destroy objects or drop connections midway, so much of the code walks copies,
 * handles and shared pointers.
 */
#include "platform/net/NetworkServer.h"

#include <cstdio>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/PeerWarnings.h"
#include "platform/net/RemoteCalls.h"
#include "platform/net/SyncObjects.h"

namespace net {

std::function<void(NetworkConnectionToClient&)> NetworkServer::onConnected;
std::function<void(NetworkConnectionToClient&)> NetworkServer::onDisconnected;
std::function<void(NetworkConnectionToClient&, const std::string&)> NetworkServer::onError;

// What the server's own code does with the connections' and identities' private state.
struct ServerInternals {
    static void OnTransportDisconnected(int id);
    static void Unspawn(NetworkIdentity& identity);
    static void FlushConnections();
};

namespace {

// Lives for the whole process. Shutdown empties what belongs to one run, while the loopback
// transport, the policy and the settings stay for the next Listen.
struct ServerState {
    bool active = false;
    Transport* transport = nullptr;
    std::unique_ptr<LoopbackTransport> local;
    std::map<int, std::shared_ptr<NetworkConnectionToClient>> connections;
    HandlerTable<NetworkConnectionToClient> handlers;
    std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>> spawned;
    // Starts at 1, since a netId of 0 marks an object that is not spawned.
    uint32_t nextNetId = 1;
    int earlyHook = 0, lateHook = 0;
    std::vector<NetworkIdentity*> scratch;
    // The dirty state of the frame, shared by its observers until the connections flush.
    SharedMessages shared;
    std::shared_ptr<ObserverPolicy> policy;
    ServerSettings settings;
    // Remote connections that have not authenticated yet, by connection id (ids grow: the first is the
    // oldest), with their counts by endpoint and by address.
    struct Pending {
        // Kept here because the counts must still be found when the connection itself has gone.
        std::string endpoint, address;
        double deadline = 0;
    };
    std::map<int, Pending> pending;
    // Each value is the number of entries in `pending` with that key; ForgetPending removes a key
    // whose count reaches zero.
    std::unordered_map<std::string, int> pendingByEndpoint, pendingByAddress;
    // Warnings about refused and dropped peers, which a flood would repeat for every one of them.
    PeerWarnings floodWarnings;
};

ServerState& S() {
    static ServerState s;
    return s;
}

std::string Seconds(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", v);
    return buf;
}

// "127.0.0.1:50123" -> "127.0.0.1"; "[::1]:50123" -> "[::1]".
std::string AddressOf(const std::string& endpoint) {
    size_t colon = endpoint.rfind(':');
    return colon == std::string::npos ? endpoint : endpoint.substr(0, colon);
}

void ForgetPending(std::map<int, ServerState::Pending>::iterator it) {
    auto& s = S();
    // With one pending connection from the endpoint and three from its address, the endpoint's key
    // is removed and the address count becomes 2.
    for (auto* counts : {&s.pendingByEndpoint, &s.pendingByAddress}) {
        const std::string& key = counts == &s.pendingByEndpoint ? it->second.endpoint : it->second.address;
        auto c = counts->find(key);
        if (c != counts->end() && --c->second <= 0) counts->erase(c);
    }
    s.pending.erase(it);
}

void ForgetPending(int id) {
    auto it = S().pending.find(id);
    if (it != S().pending.end()) ForgetPending(it);
}

// Drops a pending connection that must make room or ran out of time; `kind` names the reason in the
// flood-limited warning.
void DropPending(std::map<int, ServerState::Pending>::iterator it, std::string_view kind,
                 const std::string& why) {
    auto& s = S();
    const int id = it->first;
    // Uncounted before Abort, so a disconnect reported for it later does not lower the counts a
    // second time.
    ForgetPending(it);
    auto c = s.connections.find(id);
    if (c == s.connections.end()) return;
    s.floodWarnings.Warn(kind, "NetworkServer: dropping " + c->second->Describe() + ": " + why);
    c->second->Abort();
}

// Forgets the pending connections that have authenticated or gone, and drops those past their deadline.
void SweepPending(double now) {
    auto& s = S();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        // Taken first, because both branches below erase `it`; other iterators of a std::map stay
        // valid.
        auto next = std::next(it);
        auto c = s.connections.find(it->first);
        if (c == s.connections.end() || c->second->isAuthenticated() || c->second->isDisconnecting())
            ForgetPending(it);
        else if (now >= it->second.deadline)
            DropPending(it, "authentication deadline",
                        "not authenticated within " + Seconds(s.settings.authenticationTimeoutSeconds));
        it = next;
    }
}

// A new remote connection that is not authenticated yet: counted, or refused when its endpoint already holds
// its share; room is made by dropping the oldest of its address, or of all, when those are full.
void AdmitPending(NetworkConnectionToClient& conn) {
    auto& s = S();
    const ServerSettings& limits = s.settings;
    const std::string endpoint = conn.address();
    const std::string address = AddressOf(endpoint);
    auto full = [&] {
        return s.pendingByEndpoint[endpoint] >= limits.maxPendingPerEndpoint ||
               s.pendingByAddress[address] >= limits.maxPendingPerAddress ||
               static_cast<int>(s.pending.size()) >= limits.maxPending;
    };
    // Authentication does not remove an entry at once, so the counts may include connections that
    // have since authenticated or gone. The sweep corrects them before anyone is refused or
    // dropped for a limit; with room to spare it is skipped.
    if (full()) SweepPending(PeerWarnings::Now());
    // A full endpoint refuses the newcomer, whereas the two wider limits drop an older connection.
    // With a limit of 2, the third connection from one endpoint is aborted here and is not
    // counted.
    if (s.pendingByEndpoint[endpoint] >= limits.maxPendingPerEndpoint) {
        s.floodWarnings.Warn("endpoint full", "NetworkServer: refusing " + conn.Describe() + ": " +
                                                  std::to_string(limits.maxPendingPerEndpoint) +
                                                  " connections from that endpoint are still authenticating");
        conn.Abort();
        return;
    }
    if (s.pendingByAddress[address] >= limits.maxPendingPerAddress) {
        for (auto it = s.pending.begin(); it != s.pending.end(); ++it)
            if (it->second.address == address) {
                // The map is ordered by id, so the first match is the oldest. The loop must end
                // after this: the drop has erased `it`.
                DropPending(it, "address full",
                            "the oldest of its address still authenticating, for a newer one");
                break;
            }
    }
    if (static_cast<int>(s.pending.size()) >= limits.maxPending && !s.pending.empty())
        DropPending(s.pending.begin(), "server full",
                    "the oldest connection still authenticating, for a newer one");
    s.pending[conn.connectionId()] = {endpoint, address,
                                      PeerWarnings::Now() + limits.authenticationTimeoutSeconds};
    ++s.pendingByEndpoint[endpoint];
    ++s.pendingByAddress[address];
}

void InstallTransportCallbacks(Transport* t, bool local);

// False when the object's own code destroyed it while its state was written: nothing was sent, and the
// caller must not touch it again.
bool SendSpawn(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    SpawnMessage msg;
    msg.netId = identity.netId();
    msg.isOwner = identity.connectionToClient() == &conn;
    // Owner and player differ: a connection may own many objects but has one player.
    // AddPlayerForConnection sets conn.identity before it spawns, so the flag is right in the
    // first message.
    msg.isLocalPlayer = conn.identity.Get() == &identity;
    msg.sceneId = identity.sceneId;
    msg.assetId = identity.assetId;
    auto* t = identity.transform();
    msg.position = t->localPosition();
    msg.rotation = t->localRotation();
    msg.scale = t->localScale();
    // The host's own client shares the server's objects: no state to read.
    if (!conn.isLocal()) {
        eng::Handle<NetworkIdentity> alive(&identity);
        auto w = NetworkWriterPool::Get();
        identity.SerializeAll(*w, true, eng::Time::time());
        if (!alive) return false;  // OnSerialize destroyed it
        auto s = w->ToSpan();
        msg.payload.assign(s.begin(), s.end());
    }
    conn.Send(msg);
    return true;
}

// The rules that hold whatever the policy says: ready, the identity's filter.
bool MayObserve(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    if (!conn.isReady()) return false;
    return !identity.observerFilter || identity.observerFilter(conn);
}

// Seen whatever the view: everything by the host's own client, its player by every connection.
bool AlwaysObserves(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    return conn.isLocal() || conn.identity.Get() == &identity;
}

// Readiness and the filter bind even the player's own connection and the host's client. Past them,
// no policy means that the object is seen; with one, a connection sees its own player even when
// the policy says no.
bool Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    if (!MayObserve(identity, conn)) return false;
    auto* policy = S().policy.get();
    return !policy || AlwaysObserves(identity, conn) || policy->Observes(identity, conn);
}

void DisconnectFor(NetworkConnectionToClient& conn, const std::string& why) {
    eng::Log::Warning("NetworkServer: disconnecting " + conn.Describe() + ": " + why);
    if (NetworkServer::onError) NetworkServer::onError(conn, why);
    conn.Disconnect();
}

// Checks object, component, command and ownership before the call. A failed check drops this
// command and leaves the connection up; a well-behaved client can fail one too, for instance when
// the object was destroyed while its command was on the way.
void HandleCommand(NetworkConnectionToClient& conn, CommandMessage& msg) {
    NetworkIdentity* identity = NetworkServer::FindSpawned(msg.netId);
    if (!identity) {
        conn.Warn("missing object", "NetworkServer: command for missing object " + std::to_string(msg.netId) +
                                        " from " + conn.Describe() + " dropped");
        return;
    }
    const auto& list = identity->behaviours();
    if (msg.componentIndex >= list.size()) {
        conn.Warn("missing component", "NetworkServer: command " + RemoteCalls::Describe(msg.functionHash) +
                                           " for missing component " + std::to_string(msg.componentIndex) +
                                           " of object " + std::to_string(msg.netId) + " from " +
                                           conn.Describe() + " dropped");
        return;
    }
    const RemoteCalls::Entry* entry = RemoteCalls::Find(msg.functionHash);
    if (!entry || entry->kind != RemoteCallKind::Command) {
        conn.Warn("unknown command",
                  "NetworkServer: unknown command " + RemoteCalls::Describe(msg.functionHash) +
                      " for object " + std::to_string(msg.netId) + ", component " +
                      std::to_string(msg.componentIndex) + ", from " + conn.Describe() + " dropped");
        return;
    }
    if (entry->requiresAuthority && identity->connectionToClient() != &conn) {
        conn.Warn("not owner", "NetworkServer: command " + entry->name + " for object " +
                                   std::to_string(msg.netId) + " from " + conn.Describe() +
                                   ", which does not own it, dropped");
        return;
    }
    NetworkReader reader(msg.payload);
    RemoteCalls::Handler handler = entry->handler;  // the table may change inside the call
    handler(*list[msg.componentIndex], reader, &conn);
}

void InstallSystemHandlers() {
    // Defaults for a server run without a manager; NetworkManager::SetUpServer registers its own
    // ready and add-player handlers after Listen. The `true` demands an authenticated connection.
    auto& h = S().handlers;
    h.Register<ReadyMessage>(
        [](NetworkConnectionToClient& c, ReadyMessage&) { NetworkServer::SetClientReady(c); }, true);
    h.Register<AddPlayerMessage>(
        [](NetworkConnectionToClient& c, AddPlayerMessage&) {
            c.Warn("add player",
                   "NetworkServer: " + c.Describe() + " asked for a player; nothing adds players");
        },
        true);
    h.Register<CommandMessage>(HandleCommand, true);
}

void FlushConnections() {
    ServerInternals::FlushConnections();
}
}  // namespace

// Sends what is queued; a remote connection whose transport holds more than the bound for it (a peer that
// does not read) is dropped. Only a packet sent since the last look can take a connection over the bound:
// what the transport holds otherwise only shrinks.
void ServerInternals::FlushConnections() {
    auto& s = S();
    for (auto& [id, conn] : s.connections) {
        conn->Flush();
        const uint64_t packets = conn->traffic().sent.packets;
        if (packets == conn->packetsAtQueueCheck_) continue;
        conn->packetsAtQueueCheck_ = packets;
        if (conn->isLocal() || conn->isDisconnecting() || !s.transport) continue;
        const size_t queued = s.transport->ServerQueuedBytes(id);
        if (queued <= s.settings.maxQueuedBytes) continue;
        eng::Log::Warning("NetworkServer: dropping " + conn->Describe() + ": " + std::to_string(queued) +
                          " bytes queued for it, above the bound of " +
                          std::to_string(s.settings.maxQueuedBytes));
        conn->Abort();
    }
}

namespace {
void EarlyUpdate() {
    auto& s = S();
    if (!s.active) return;
    if (s.transport) s.transport->ServerEarlyUpdate();
    if (s.local) s.local->ServerEarlyUpdate();
    // Comes after the packets are taken in, so a client whose authentication arrived in this frame
    // is not dropped for its deadline.
    if (!s.pending.empty()) SweepPending(PeerWarnings::Now());
    // Answers given by the handlers leave now rather than at the end of the frame.
    FlushConnections();
    // Tested again: a handler may have shut the server down, which sets the transport to null.
    if (s.transport) s.transport->ServerLateUpdate();
}

// Sends the changed state of objects to their observers. An object with three ready observers, one
// of them the host's client, is serialised once and its index queued twice, for the two remote
// ones.
void BroadcastDirty() {
    auto& s = S();
    const double now = eng::Time::time();
    // Queued indices refer to this store, so it must not be emptied before the connections have
    // flushed; LateUpdate did that at the end of the frame before.
    s.shared.Clear();
    s.scratch.clear();
    for (auto& [id, h] : s.spawned)
        if (auto* identity = h.Get()) s.scratch.push_back(identity);
    for (NetworkIdentity* identity : s.scratch) {
        if (!identity->alive()) continue;
        bool anyDirty = false;
        for (auto* b : identity->behaviours())
            if (b->IsDirty(now)) anyDirty = true;
        if (!anyDirty) continue;
        EntityStateMessage msg;
        msg.netId = identity->netId();
        {
            auto w = NetworkWriterPool::Get();
            if (!identity->SerializeAll(*w, false, now)) continue;
            auto bytes = w->ToSpan();
            msg.payload.assign(bytes.begin(), bytes.end());
        }
        auto w = NetworkWriterPool::Get();
        Messages::Write(*w, msg);
        // Serialised once; each observer queues its index (the flat list: walking the observer map's nodes
        // for every object was most of this loop's cost).
        const uint32_t index = s.shared.Add(w->ToSpan());
        for (NetworkConnectionToClient* conn : identity->observerList())
            if (!conn->isLocal() && conn->isReady()) conn->QueueShared(s.shared, index);
    }
}

// The order counts: the policy first, so an object that comes into view gets its spawn message
// before its state update; then the changed state; then the flush; and last the transports, so
// that what was flushed leaves in this same frame.
void LateUpdate() {
    auto& s = S();
    if (!s.active) return;
    // Holds the policy while it runs: its code may replace it.
    if (std::shared_ptr<ObserverPolicy> policy = s.policy) policy->Update(eng::Time::time());
    BroadcastDirty();
    FlushConnections();
    if (s.transport) s.transport->ServerLateUpdate();
    if (s.local) s.local->ServerLateUpdate();
}

void OnTransportConnected(Transport* t, int id, bool local) {
    auto& s = S();
    if (s.connections.count(id)) {
        eng::Log::Error("NetworkServer: connection id " + std::to_string(id) + " is already in use; refused");
        t->ServerDisconnect(id);
        return;
    }
    auto conn = std::make_shared<NetworkConnectionToClient>(
        id, local ? "local" : t->ServerGetClientAddress(id), local, t);
    // In the map before the callback, which may look the connection up or send to it; the local
    // shared pointer keeps it alive should the callback drop it.
    s.connections[id] = conn;
    if (NetworkServer::onConnected)
        NetworkServer::onConnected(*conn);
    else
        conn->SetAuthenticated(true);
    // Judged after the callback: connections it authenticated or closed are not pending, and the
    // local one is not subject to the limits.
    if (!local && !conn->isAuthenticated() && !conn->isDisconnecting()) AdmitPending(*conn);
}

}  // namespace

namespace {
void OnTransportDisconnected(int id) {
    ServerInternals::OnTransportDisconnected(id);
}
}  // namespace

// Undoes a connection in steps. It leaves the map first, so lookups no longer find it, while
// `conn` keeps it alive for the callback; then come the objects it observed and owned, its final
// state and the policy. An unknown id, for instance after Shutdown emptied the map, is ignored.
void ServerInternals::OnTransportDisconnected(int id) {
    auto& s = S();
    auto it = s.connections.find(id);
    if (it == s.connections.end()) return;
    std::shared_ptr<NetworkConnectionToClient> conn = it->second;
    s.connections.erase(it);
    ForgetPending(id);
    conn->warnings().Flush(conn->Describe());
    // Not ready any more while the disconnect handling runs; still connected until it is done.
    if (conn->isReady()) conn->SetState(ConnectionState::Authenticated);
    if (NetworkServer::onDisconnected)
        NetworkServer::onDisconnected(*conn);
    else
        NetworkServer::DestroyPlayerForConnection(*conn);
    // Whatever it still observes or owns forgets it.
    for (NetworkIdentity* identity :
         std::vector<NetworkIdentity*>(conn->observing().begin(), conn->observing().end()))
        identity->RemoveObserver(conn->connectionId());
    // Objects that the callback left alive stay spawned without an owner. The comparison spares
    // one that meanwhile passed to another connection.
    for (NetworkIdentity* identity :
         std::vector<NetworkIdentity*>(conn->owned().begin(), conn->owned().end()))
        if (identity->owner_ == conn.get()) identity->owner_ = nullptr;
    conn->observing_.clear();
    conn->owned_.clear();
    conn->SetState(ConnectionState::Disconnected);
    if (s.policy) s.policy->OnDisconnected(id);
}

namespace {
void InstallTransportCallbacks(Transport* t, bool local) {
    ServerCallbacks cb;
    // `local` is fixed per transport: it gives the connection the address "local" and keeps it off
    // the pending list.
    cb.onConnected = [t, local](int id) { OnTransportConnected(t, id, local); };
    cb.onData = [](int id, std::span<const uint8_t> data, int channel) {
        NetworkServer::HandleData(id, data, channel);
    };
    cb.onDisconnected = [](int id) { OnTransportDisconnected(id); };
    cb.onError = [](int id, const std::string& error) {
        eng::Log::Warning("NetworkServer: transport error on connection " + std::to_string(id) + ": " +
                          error);
        if (auto* c = NetworkServer::FindConnection(id); c && NetworkServer::onError)
            NetworkServer::onError(*c, error);
    };
    t->SetServerCallbacks(std::move(cb));
}

}  // namespace

bool NetworkServer::Listen(Transport* transport) {
    auto& s = S();
    if (s.active) {
        eng::Log::Warning("NetworkServer.Listen: the server is already active");
        return true;
    }
    if (transport) {
        // Installed before ServerStart, so that what the start reports is not missed. A null
        // transport is allowed and leaves a server for the local connection alone.
        InstallTransportCallbacks(transport, false);
        if (!transport->ServerStart()) return false;
    }
    s.transport = transport;
    s.active = true;
    s.nextNetId = 1;
    s.handlers.Clear();
    InstallSystemHandlers();
    s.earlyHook = eng::Engine::AddFrameHook(EarlyUpdate);
    s.lateHook = eng::Engine::AddEndOfFrameHook(LateUpdate);
    return true;
}

void NetworkServer::Shutdown() {
    auto& s = S();
    if (!s.active) return;
    // Objects first, while connections are still known.
    std::vector<eng::Handle<NetworkIdentity>> objects;
    for (auto& [id, h] : s.spawned) objects.push_back(h);
    for (auto& h : objects)
        if (auto* identity = h.Get()) {
            if (!identity->CallServerStop()) continue;  // OnStopServer destroyed it, which unspawned it
            for (auto* b : identity->behaviours()) b->ClearAllDirtyBits();
            if (identity->owner_) identity->owner_->owned_.erase(identity);
            if (s.policy) s.policy->OnUnspawned(*identity);
            identity->ResetServerState();
        }
    s.spawned.clear();
    if (s.policy)
        for (auto& [id, conn] : s.connections) s.policy->OnDisconnected(id);
    for (auto& [id, conn] : s.connections) {
        // Flushed before ServerStop, so messages already queued still have a chance to go out.
        conn->Flush();
        conn->SetState(ConnectionState::Disconnected);
        conn->observing_.clear();
        conn->owned_.clear();
    }
    // Emptied before the transport stops, so disconnects it reports find no connection and
    // onDisconnected is not called for them.
    s.connections.clear();
    s.pending.clear();
    s.pendingByEndpoint.clear();
    s.pendingByAddress.clear();
    if (s.transport) {
        s.transport->ServerStop();
        s.transport->SetServerCallbacks({});
    }
    if (s.local) s.local->ServerStop();
    // The local transport stays alive until the next Listen: the host's client may still hold it.
    s.transport = nullptr;
    s.active = false;
    s.handlers.Clear();
    eng::Engine::RemoveFrameHook(s.earlyHook);
    eng::Engine::RemoveEndOfFrameHook(s.lateHook);
}

bool NetworkServer::active() {
    return S().active;
}
ServerSettings& NetworkServer::settings() {
    return S().settings;
}
Transport* NetworkServer::transport() {
    return S().transport;
}

LoopbackTransport* NetworkServer::OpenLocalConnection() {
    auto& s = S();
    if (!s.active) {
        eng::Log::Error("NetworkServer.OpenLocalConnection: the server is not active");
        return nullptr;
    }
    if (!s.local) s.local = std::make_unique<LoopbackTransport>();
    InstallTransportCallbacks(s.local.get(), true);
    s.local->ServerStart();
    return s.local.get();
}

NetworkConnectionToClient* NetworkServer::localConnection() {
    return FindConnection(LoopbackTransport::kLocalConnectionId);
}

const std::map<int, std::shared_ptr<NetworkConnectionToClient>>& NetworkServer::connections() {
    return S().connections;
}

NetworkConnectionToClient* NetworkServer::FindConnection(int connectionId) {
    auto& c = S().connections;
    auto it = c.find(connectionId);
    return it == c.end() ? nullptr : it->second.get();
}

HandlerTable<NetworkConnectionToClient>& NetworkServer::Handlers() {
    return S().handlers;
}

void NetworkServer::HandleData(int connectionId, std::span<const uint8_t> data, int channel) {
    auto& s = S();
    auto it = s.connections.find(connectionId);
    if (it == s.connections.end()) return;
    std::shared_ptr<NetworkConnectionToClient> conn = it->second;  // a handler may drop it
    conn->CountReceivedPacket(data.size());
    NetworkReader packet(data);
    // A packet holds messages one after another, each behind its length: with messages of 3 and 20
    // bytes the loop runs twice, reading 3, three bytes, then 20, twenty bytes.
    while (packet.Remaining() > 0) {
        // Asked before each message, since the previous one may have ended the connection; the
        // rest of the packet is then dropped.
        if (conn->isDisconnecting() || !conn->isConnected()) return;
        std::span<const uint8_t> message;
        try {
            message = packet.ReadBytes(packet.ReadVarUInt32());
        } catch (const ReadError& e) {
            // After a bad length the start of the next message is unknown, so the connection ends
            // rather than the one message.
            DisconnectFor(*conn, std::string("malformed packet: ") + e.what());
            return;
        }
        conn->CountReceivedMessage(message, channel);
        std::string error;
        uint16_t id = 0;
        // Authentication is read afresh for each message: one in this packet may authenticate the
        // connection and the next may need it.
        DispatchResult r = s.handlers.Dispatch(*conn, conn->isAuthenticated(), message, channel, error, id);
        if (r != DispatchResult::Handled) {
            DisconnectFor(*conn, error);
            return;
        }
    }
}

const std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>>& NetworkServer::spawned() {
    return S().spawned;
}

NetworkIdentity* NetworkServer::FindSpawned(uint32_t netId) {
    auto& sp = S().spawned;
    auto it = sp.find(netId);
    return it == sp.end() ? nullptr : it->second.Get();
}

// Registers the object, runs its OnStartServer, then shows it to the connections that may see it.
// True means that it was spawned, even if its own code destroyed it right after; false means that
// nothing was changed.
bool NetworkServer::Spawn(eng::GameObject* object, NetworkConnectionToClient* owner) {
    auto& s = S();
    if (!s.active) {
        eng::Log::Error("NetworkServer.Spawn: the server is not active");
        return false;
    }
    if (!object || !object->alive()) {
        eng::Log::Error("NetworkServer.Spawn: no object");
        return false;
    }
    auto* identity = object->GetComponent<NetworkIdentity>();
    if (!identity) {
        eng::Log::Error("NetworkServer.Spawn: " + object->name() + " has no NetworkIdentity");
        return false;
    }
    if (identity->isServer_) {
        eng::Log::Warning("NetworkServer.Spawn: " + object->name() + " is already spawned");
        return false;
    }
    // The spawn message names the object by these ids; with both 0 a client could not tell what to
    // make.
    if (identity->assetId == 0 && identity->sceneId == 0) {
        eng::Log::Error("NetworkServer.Spawn: " + object->name() + " has neither an asset id nor a scene id");
        return false;
    }
    identity->netId_ = s.nextNetId++;
    identity->isServer_ = true;
    s.spawned[identity->netId_] = identity;
    // Set before the spawn messages, whose isOwner flag is read from it.
    if (owner) {
        identity->owner_ = owner;
        owner->owned_.insert(identity);
    }
    // The spawn message carries the state, so changes made before the spawn need no update of
    // their own.
    for (auto* b : identity->behaviours()) b->ClearAllDirtyBits();
    // OnStartServer may destroy (then `identity` may be freed memory) or unspawn it.
    if (!identity->CallServerStart() || !identity->isServer_) return true;
    // A copy of the map, as serialising runs object code that may drop connections. A connection
    // that is not ready is passed over and gets the object from SetClientReady later.
    for (auto& [id, conn] : std::map<int, std::shared_ptr<NetworkConnectionToClient>>(s.connections))
        if (Observes(*identity, *conn)) {
            identity->AddObserver(id, conn.get());
            conn->observing_.insert(identity);
            if (!SendSpawn(*identity, *conn)) break;
        }
    return true;
}

bool NetworkServer::SpawnObjects() {
    if (!active()) {
        eng::Log::Error("NetworkServer.SpawnObjects: the server is not active");
        return false;
    }
    std::vector<eng::Handle<NetworkIdentity>> scene;
    // Gathered before spawning, because OnStartServer may create or destroy identities, which must
    // not happen while All() is walked. Spawned objects are skipped, so this can be called again
    // after a scene change.
    for (NetworkIdentity* identity : NetworkIdentity::All())
        if (identity->sceneId != 0 && !identity->isServer_ && identity->netId_ == 0 && identity->alive())
            scene.push_back(identity);
    for (auto& h : scene)
        if (auto* identity = h.Get()) Spawn(identity->gameObject());
    return true;
}

namespace {
void Unspawn(NetworkIdentity& identity) {
    ServerInternals::Unspawn(identity);
}
}  // namespace

// Tells the observers while they are still known, then the policy, then the object's own code, and
// last releases the owner and the map entry.
void ServerInternals::Unspawn(NetworkIdentity& identity) {
    auto& s = S();
    // Ends a second round: after NetworkServer::Destroy has unspawned an object, its destruction
    // may come back through OnIdentityDestroyed.
    if (!identity.isServer()) return;
    ObjectDestroyMessage msg{identity.netId()};
    for (auto& [id, conn] : identity.observers()) {
        conn->Send(msg);
        conn->observing_.erase(&identity);
    }
    if (s.policy) s.policy->OnUnspawned(identity);
    if (!identity.CallServerStop()) return;  // OnStopServer destroyed it, which unspawned it
    if (auto* owner = identity.connectionToClient()) {
        owner->owned_.erase(&identity);
        if (owner->identity.Get() == &identity) owner->identity.reset();
    }
    s.spawned.erase(identity.netId());
    identity.ResetServerState();
}

void NetworkServer::UnSpawn(eng::GameObject* object) {
    if (!object) return;
    if (auto* identity = object->GetComponent<NetworkIdentity>()) Unspawn(*identity);
}

void NetworkServer::Destroy(eng::GameObject* object) {
    if (!object) return;
    UnSpawn(object);
    eng::Destroy(object);
}

void NetworkServer::OnIdentityDestroyed(NetworkIdentity& identity) {
    // Covers objects destroyed by other means than NetworkServer::Destroy, so their observers are
    // told too.
    if (active()) Unspawn(identity);
}

bool NetworkServer::AddPlayerForConnection(NetworkConnectionToClient& conn, eng::GameObject* player) {
    if (!player) return false;
    auto* identity = player->GetComponent<NetworkIdentity>();
    if (!identity) {
        eng::Log::Error("AddPlayerForConnection: " + player->name() + " has no NetworkIdentity");
        return false;
    }
    if (conn.identity) {
        eng::Log::Warning("AddPlayerForConnection: " + conn.Describe() + " already has a player");
        return false;
    }
    // Set before the spawn: isLocalPlayer in the message and AlwaysObserves both read it.
    conn.identity = identity;
    // Sends the objects that exist already; a player not yet spawned is not among them and follows
    // through Spawn.
    if (!conn.isReady()) SetClientReady(conn);
    if (identity->isServer_) {
        // An object spawned earlier is handed over: its old owner forgets it, and the message
        // tells the client that it is now the owner. It is not spawned a second time.
        if (identity->owner_ && identity->owner_ != &conn) identity->owner_->owned_.erase(identity);
        identity->owner_ = &conn;
        conn.owned_.insert(identity);
        conn.Send(ChangeOwnerMessage{identity->netId(), true, true});
        return true;
    }
    return Spawn(player, &conn);
}

void NetworkServer::DestroyPlayerForConnection(NetworkConnectionToClient& conn) {
    // Copied to handles, because Destroy unspawns and so erases from the owned set; the player is
    // added as it need not be in that set.
    std::vector<eng::Handle<NetworkIdentity>> owned(conn.owned().begin(), conn.owned().end());
    if (conn.identity) owned.push_back(conn.identity);
    for (auto& h : owned)
        if (auto* identity = h.Get()) Destroy(identity->gameObject());
    conn.identity.reset();
}

void NetworkServer::SetClientReady(NetworkConnectionToClient& conn) {
    if (conn.isDisconnecting()) return;
    if (!conn.isAuthenticated()) {
        eng::Log::Warning("NetworkServer: " + conn.Describe() +
                          " is not authenticated; it is not made ready");
        return;
    }
    // One ready is owed for connecting and one for each scene sent. With no scene, the first ready
    // finds owed 1 and served 0 and gets everything, a second finds 1 and 1 and is dropped; after
    // one scene message owed is 2, so the next ready is served.
    const uint32_t owed = 1 + conn.scenesSent_;
    if (conn.isReady()) {
        if (conn.readysServed_ >= owed) {
            conn.Warn("ready again",
                      "NetworkServer: " + conn.Describe() +
                          " asked to be ready again with no scene sent since it got everything;"
                          " dropped");
            return;
        }
        // Ready again after a scene message: the client has loaded that scene and lost what it was sent, so
        // it is sent everything again.
        for (NetworkIdentity* identity : conn.observing_) identity->RemoveObserver(conn.connectionId());
        conn.observing_.clear();
    }
    // Capped, so that a ready after a mere not-ready, with owed 1 and served 1, stays at 1;
    // counting to 2 would use up the turn of the next scene.
    if (conn.readysServed_ < owed) ++conn.readysServed_;
    if (!conn.isReady()) conn.SetState(ConnectionState::Ready);
    std::vector<eng::Handle<NetworkIdentity>> objects;
    for (auto& [id, h] : S().spawned) objects.push_back(h);
    for (auto& h : objects) {
        auto* identity = h.Get();
        if (!identity || identity->observers_.count(conn.connectionId())) continue;
        if (!Observes(*identity, conn)) continue;
        identity->AddObserver(conn.connectionId(), &conn);
        conn.observing_.insert(identity);
        SendSpawn(*identity, conn);
    }
}

// One NotReadyMessage stands for everything the connection observed, so no destroy message is sent
// per object. The state goes back to Authenticated, which makes MayObserve refuse it until the
// next ready.
void NetworkServer::SetClientNotReady(NetworkConnectionToClient& conn) {
    if (conn.isReady()) conn.SetState(ConnectionState::Authenticated);
    for (NetworkIdentity* identity : conn.observing_) identity->RemoveObserver(conn.connectionId());
    conn.observing_.clear();
    conn.Send(NotReadyMessage{});
}

void NetworkServer::SetAllClientsNotReady() {
    for (auto& [id, conn] : S().connections) SetClientNotReady(*conn);
}

// Compares who should see the object with who does, and sends a spawn or destroy message for the
// differences alone. A ready connection newly let in by the filter gets a spawn; one that stays
// allowed gets nothing.
void NetworkServer::RebuildObservers(NetworkIdentity& identity) {
    if (!identity.isServer()) return;
    for (auto& [id, conn] : S().connections) {
        bool should = Observes(identity, *conn);
        bool does = identity.observers_.count(id) > 0;
        if (should && !does) {
            identity.AddObserver(id, conn.get());
            conn->observing_.insert(&identity);
            if (!SendSpawn(identity, *conn)) return;
        } else if (!should && does) {
            identity.RemoveObserver(id);
            conn->observing_.erase(&identity);
            conn->Send(ObjectDestroyMessage{identity.netId()});
        }
    }
}

// Without a running server the policy is just kept for the next Listen. Null lifts the policy, and
// ready connections that pass an object's filter then see it wherever it is.
void NetworkServer::SetObserverPolicy(std::shared_ptr<ObserverPolicy> policy) {
    auto& s = S();
    s.policy = std::move(policy);
    if (!s.active) return;
    std::vector<eng::Handle<NetworkIdentity>> objects;
    for (auto& [id, h] : s.spawned) objects.push_back(h);
    for (auto& h : objects)
        if (auto* identity = h.Get()) RebuildObservers(*identity);
}

ObserverPolicy* NetworkServer::observerPolicy() {
    return S().policy.get();
}

// Lets a policy show or hide one object for one connection. False means that the object was
// destroyed while its state was written and must not be used again; true covers the rest,
// including no change. With inView false, the object stays visible to its own player's connection
// and to the host's client, as long as they may observe it.
bool NetworkServer::SetInView(NetworkIdentity& identity, NetworkConnectionToClient& conn, bool inView) {
    if (!identity.isServer()) return true;
    const bool should = MayObserve(identity, conn) && (inView || AlwaysObserves(identity, conn));
    const bool does = identity.observers_.count(conn.connectionId()) > 0;
    if (should && !does) {
        identity.AddObserver(conn.connectionId(), &conn);
        conn.observing_.insert(&identity);
        return SendSpawn(identity, conn);
    }
    if (!should && does) {
        identity.RemoveObserver(conn.connectionId());
        conn.observing_.erase(&identity);
        conn.Send(ObjectDestroyMessage{identity.netId()});
    }
    return true;
}

}  // namespace net
