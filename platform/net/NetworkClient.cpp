/*
 * Runs the client end of a connection and mirrors the server's spawned objects. ClientSession
 * pumps the transport from two frame hooks, splits packets into messages and hands them to its
 * handlers; NetworkClient keeps one process-wide session and adds readiness, spawning, ownership
 * and remote calls on top. Spawn messages enter objects into the spawned map, and later messages
 * find them there by net id. In host mode the client shares the server's own objects, so it
 * neither creates them, reads state into them nor destroys them.
 */
#include "platform/net/NetworkClient.h"

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"

namespace net {

// ---- ClientSession ----

namespace {
// The text doubles as the kind under which Warn limits repeated lines, so it must stay the same
// for one sort of failure. ReadFailed takes the final return; Handled never gets here, because the
// caller filters it out.
std::string_view KindOf(DispatchResult r) {
    switch (r) {
        case DispatchResult::TooShort:
            return "message too short";
        case DispatchResult::UnknownId:
            return "unknown message";
        case DispatchResult::Unauthenticated:
            return "message before authentication";
        case DispatchResult::ReadFailed:
        case DispatchResult::Handled:
            break;
    }
    return "message failed to read";
}
}  // namespace

ClientSession::ClientSession() = default;

ClientSession::~ClientSession() {
    // The frame hooks and transport callbacks capture this session, so they must be removed before
    // it goes away.
    Disconnect();
}

void ClientSession::Hook() {
    // Incoming data is handled at the frame hook and answered right after it; what game code sends
    // later in the frame leaves with the end-of-frame hook.
    earlyHook_ = eng::Engine::AddFrameHook([this] {
        if (active() && transport_) transport_->ClientEarlyUpdate();
        Flush();  // answers of the handlers leave now
    });
    lateHook_ = eng::Engine::AddEndOfFrameHook([this] { Flush(); });
}

void ClientSession::Flush() {
    if (!active() || !transport_) return;
    connection_->Flush();
    // Tested again in case flushing ended the session and cleared the pointer.
    if (transport_) transport_->ClientLateUpdate();
}

void ClientSession::Unhook() {
    if (earlyHook_) eng::Engine::RemoveFrameHook(earlyHook_);
    if (lateHook_) eng::Engine::RemoveEndOfFrameHook(lateHook_);
    // Zero stands for no hook, which makes a second Unhook harmless.
    earlyHook_ = lateHook_ = 0;
}

bool ClientSession::Connect(Transport* transport, const std::string& host, uint16_t port) {
    if (active()) Disconnect();
    if (!transport) {
        eng::Log::Error("ClientSession.Connect: no transport");
        return false;
    }
    transport_ = transport;
    bool local = dynamic_cast<LoopbackTransport*>(transport) != nullptr;
    connection_ = std::make_shared<NetworkConnectionToServer>(
        local ? "local" : host + ":" + std::to_string(port), local, this);
    ClientCallbacks cb;
    errorReported_ = false;
    cb.onConnected = [this] {
        // When the state change is refused, the connection is not announced. Without an
        // onConnected callback there is nobody to authenticate, so the connection counts as
        // authenticated at once.
        if (!connection_ || !connection_->SetState(ConnectionState::Authenticating)) return;
        if (onConnected)
            onConnected();
        else
            connection_->SetAuthenticated(true);
    };
    cb.onData = [this](std::span<const uint8_t> data, int channel) { HandleData(data, channel); };
    cb.onDisconnected = [this] { OnTransportDisconnected(); };
    cb.onError = [this](const std::string& error) { ReportError(error); };
    // The callbacks go in before the connect call so that events raised during it are not lost; a
    // failed start takes them out again.
    transport_->SetClientCallbacks(std::move(cb));
    if (!transport_->ClientConnect(host, port)) {
        transport_->SetClientCallbacks({});
        transport_ = nullptr;
        connection_.reset();
        return false;
    }
    Hook();
    return true;
}

void ClientSession::HandleData(std::span<const uint8_t> data, int channel) {
    if (!connection_) return;
    std::shared_ptr<NetworkConnectionToServer> keep = connection_;  // a handler may disconnect
    keep->CountReceivedPacket(data.size());
    NetworkReader packet(data);
    // A packet is a run of messages, each with its length in front: 5, five bytes, 3, three bytes
    // makes two messages. The loop ends early when a handler disconnects, and also when it
    // reconnects, since the remaining bytes belong to the old connection.
    while (packet.Remaining() > 0 && connection_ == keep && active()) {
        std::span<const uint8_t> message;
        try {
            message = packet.ReadBytes(packet.ReadVarUInt32());
        } catch (const ReadError& e) {
            keep->Warn("malformed packet",
                       std::string("NetworkClient: dropped a malformed packet from the server: ") + e.what());
            // After a bad length the start of the next message is unknown, so the rest of the
            // packet is given up. A message that merely fails in Dispatch costs only itself, and
            // the loop goes on.
            return;
        }
        keep->CountReceivedMessage(message, channel);
        std::string error;
        uint16_t id = 0;
        DispatchResult r = handlers_.Dispatch(*keep, keep->isAuthenticated(), message, channel, error, id);
        if (r != DispatchResult::Handled)
            keep->Warn(KindOf(r), "NetworkClient: dropped a message from the server: " + error);
    }
}

void ClientSession::ReportError(const std::string& error) {
    // Remembered so that a disconnect following this error does not report a second, generic
    // reason.
    errorReported_ = true;
    eng::Log::Warning("NetworkClient: " + error);
    if (onError) onError(error);
}

void ClientSession::OnTransportDisconnected() {
    // Every end the client did not ask for comes with a reason; a transport that gave none gets this one.
    if (active() && !errorReported_) {
        const std::string where = connection_->address();
        ReportError(isConnected() ? "the server at " + where +
                                        " is gone (it closed the connection or stopped answering)"
                                  : "could not connect to " + where + " (refused or timed out)");
    }
    errorReported_ = false;
    const bool wasActive = active();  // after onError, which may have disconnected
    if (wasActive) connection_->SetState(ConnectionState::Disconnected);
    Unhook();
    if (transport_) transport_->SetClientCallbacks({});
    transport_ = nullptr;
    // Comes last, when the hooks and the transport pointer are already cleared, so the callback
    // finds a finished session and can start a new one.
    if (wasActive && onDisconnected) onDisconnected();
}

void ClientSession::Disconnect() {
    if (!active() && !transport_) return;
    if (active() && transport_) {
        connection_->Flush();  // what was said before the disconnect still goes out
        transport_->ClientLateUpdate();
    }
    if (active()) connection_->SetState(ConnectionState::Disconnected);
    Unhook();
    if (transport_) {
        // Removed before the transport closes, so a disconnect the client asked for does not come
        // back as onDisconnected.
        transport_->SetClientCallbacks({});
        transport_->ClientDisconnect();
    }
    transport_ = nullptr;
}

// ---- NetworkClient ----

std::function<void()> NetworkClient::onConnected;
std::function<void()> NetworkClient::onDisconnected;
std::function<void(const std::string&)> NetworkClient::onError;
std::function<void()> NetworkClient::onNotReady;

namespace {
struct Spawner {
    NetworkClient::SpawnFunction spawn;
    NetworkClient::UnSpawnFunction unspawn;
};

// The process-wide state behind NetworkClient's static functions. Objects are held by handle
// because game code may destroy them at any time. The spawners and the spawn limit outlive a
// Disconnect, while the objects, the local player and the two flags are cleared by it.
struct ClientState {
    ClientSession session;
    size_t maxSpawned = NetworkClient::kDefaultMaxSpawnedObjects;
    bool ready = false;
    bool host = false;
    std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>> spawned;
    std::unordered_map<uint32_t, Spawner> spawners;
    eng::Handle<NetworkIdentity> localPlayer;
};

ClientState& C() {
    static ClientState c;
    return c;
}

// A warning about what the server sent, at most one line of each kind a second.
void WarnAboutServer(std::string_view kind, const std::string& text) {
    if (auto* conn = NetworkClient::connection())
        conn->Warn(kind, text);
    else
        eng::Log::Warning(text);
}

NetworkIdentity* Lookup(uint32_t netId) {
    auto& sp = C().spawned;
    auto it = sp.find(netId);
    // The result is null both for an unknown id and for an entry whose object has been destroyed.
    return it == sp.end() ? nullptr : it->second.Get();
}
}  // namespace

ClientSession& NetworkClient::session() {
    return C().session;
}

bool NetworkClient::Connect(Transport* transport, const std::string& host, uint16_t port) {
    auto& c = C();
    if (c.session.active()) Disconnect();
    c.host = false;
    c.ready = false;
    // Clears the session's handler table before filling it, so handlers registered on the session
    // earlier are gone after Connect.
    InstallHandlers();
    c.session.onConnected = [] {
        if (onConnected)
            onConnected();
        else if (auto* conn = connection())
            conn->SetAuthenticated(true);
    };
    c.session.onDisconnected = [] {
        // A copy is called, so the callback may replace or clear onDisconnected while it runs.
        auto cb = onDisconnected;
        if (cb) cb();
        // The objects of the run go away with it (unless the callback already shut the client down).
        if (!C().session.active()) Disconnect();
    };
    c.session.onError = [](const std::string& e) {
        if (onError) onError(e);
    };
    return c.session.Connect(transport, host, port);
}

bool NetworkClient::ConnectHost() {
    LoopbackTransport* local = NetworkServer::OpenLocalConnection();
    if (!local) return false;
    bool ok = Connect(local, "local", 0);
    // Set only now because Connect resets the flag to false.
    C().host = ok;
    return ok;
}

void NetworkClient::Disconnect() {
    auto& c = C();
    c.session.Disconnect();
    // The stop hooks run game code that may destroy objects or touch the map, so the loop works on
    // a copied list of handles and the map is emptied first.
    std::vector<eng::Handle<NetworkIdentity>> objects;
    for (auto& [id, h] : c.spawned) objects.push_back(h);
    c.spawned.clear();
    for (auto& h : objects) {
        auto* identity = h.Get();
        if (!identity || !identity->CallClientStop()) continue;
        identity->ResetClientState();
        if (c.host || identity->isServer()) continue;  // the server's own objects stay
        // Scene objects are switched off, not destroyed, because a later spawn finds them again by
        // scene id and reactivates them.
        if (identity->sceneId != 0) {
            identity->gameObject()->SetActive(false);
            continue;
        }
        auto it = c.spawners.find(identity->assetId);
        if (it != c.spawners.end() && it->second.unspawn)
            it->second.unspawn(identity->gameObject());
        else
            eng::Destroy(identity->gameObject());
    }
    c.localPlayer.reset();
    c.ready = false;
    c.host = false;
}

bool NetworkClient::active() {
    return C().session.active();
}
bool NetworkClient::isConnected() {
    return C().session.isConnected();
}
bool NetworkClient::isHostClient() {
    return C().host && active();
}
NetworkConnectionToServer* NetworkClient::connection() {
    return C().session.connection();
}
bool NetworkClient::ready() {
    return C().ready;
}

bool NetworkClient::Ready() {
    auto& c = C();
    auto* conn = connection();
    if (!active() || !conn) {
        eng::Log::Error("NetworkClient.Ready: the client is not connected");
        return false;
    }
    if (c.ready) {
        eng::Log::Warning("NetworkClient.Ready: the client is already ready");
        return false;
    }
    c.ready = true;
    return conn->Send(ReadyMessage{});
}

void NetworkClient::MarkNotReady() {
    C().ready = false;
}

bool NetworkClient::AddPlayer() {
    auto& c = C();
    auto* conn = connection();
    if (!active() || !conn) {
        eng::Log::Error("NetworkClient.AddPlayer: the client is not connected");
        return false;
    }
    if (!c.ready) {
        eng::Log::Error("NetworkClient.AddPlayer: the client is not ready");
        return false;
    }
    // This only sends the request. localPlayer stays as it is until a spawn or ownership message
    // names an object as the local player.
    return conn->Send(AddPlayerMessage{});
}

NetworkIdentity* NetworkClient::localPlayer() {
    return C().localPlayer.Get();
}

void NetworkClient::RegisterSpawnHandler(uint32_t assetId, SpawnFunction spawn, UnSpawnFunction unspawn) {
    if (assetId == 0) {
        eng::Log::Error("RegisterSpawnHandler: asset id 0 is not an asset");
        return;
    }
    // Registering an asset id again replaces both functions.
    C().spawners[assetId] = {std::move(spawn), std::move(unspawn)};
}
void NetworkClient::UnregisterSpawnHandler(uint32_t assetId) {
    C().spawners.erase(assetId);
}
void NetworkClient::ClearSpawners() {
    C().spawners.clear();
}

const std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>>& NetworkClient::spawned() {
    return C().spawned;
}
NetworkIdentity* NetworkClient::FindSpawned(uint32_t netId) {
    return Lookup(netId);
}
size_t& NetworkClient::maxSpawnedObjects() {
    return C().maxSpawned;
}

void NetworkClient::OnIdentityDestroyed(NetworkIdentity& identity) {
    auto& c = C();
    if (!identity.CallClientStop()) return;
    auto it = c.spawned.find(identity.netId());
    // The entry is erased only if it still refers to this object; the same net id may by now
    // belong to another one.
    if (it != c.spawned.end() && it->second.Get() == &identity) c.spawned.erase(it);
    if (c.localPlayer.Get() == &identity) c.localPlayer.reset();
    identity.ResetClientState();
}

// Handles first spawns and repeated ones. A first spawn takes the server's object on a host,
// otherwise a waiting scene object or one made by the spawn function; a repeat for a known id
// reads the state again and updates ownership without a second start.
void NetworkClient::OnSpawn(SpawnMessage& msg) {
    auto& c = C();
    if (msg.netId == 0) {
        WarnAboutServer("spawn without id", "NetworkClient: spawn without a network id ignored");
        return;
    }
    NetworkIdentity* identity = Lookup(msg.netId);
    bool fresh = identity == nullptr;
    // Only new ids count against the limit: with a maximum of 2 and two entries, a third id
    // disconnects the client, while a repeat for one of the two passes. A host is exempt.
    if (fresh && !c.host && c.spawned.size() >= c.maxSpawned) {
        eng::Log::Error("NetworkClient: the server spawned more than " + std::to_string(c.maxSpawned) +
                        " objects; disconnecting");
        Disconnect();
        return;
    }
    if (c.host) {
        // The server's own object: nothing to create and no state to read.
        if (!identity) identity = NetworkServer::FindSpawned(msg.netId);
        if (!identity) return;  // unspawned again before this arrived
    } else if (!identity) {
        if (msg.sceneId != 0) {
            for (NetworkIdentity* candidate : NetworkIdentity::All())
                if (candidate->sceneId == msg.sceneId && candidate->netId_ == 0 && !candidate->isServer_ &&
                    candidate->alive()) {
                    identity = candidate;
                    break;
                }
            if (!identity) {
                WarnAboutServer("no scene object", "NetworkClient: no scene object with scene id " +
                                                       std::to_string(msg.sceneId));
                return;
            }
            identity->gameObject()->SetActive(true);
        } else {
            auto it = c.spawners.find(msg.assetId);
            if (it == c.spawners.end() || !it->second.spawn) {
                WarnAboutServer("no spawn function", "NetworkClient: no spawn function for asset id " +
                                                         std::to_string(msg.assetId));
                return;
            }
            // Stays null when the spawn function throws, so that case ends in the same warning as
            // a function that returned nothing.
            eng::GameObject* go = nullptr;
            try {
                go = it->second.spawn(msg);
            } catch (const std::exception& e) {
                eng::Log::Error("spawn function of asset " + std::to_string(msg.assetId) +
                                " threw: " + e.what());
            }
            identity = go ? go->GetComponent<NetworkIdentity>() : nullptr;
            if (!identity) {
                eng::Log::Warning("NetworkClient: the spawn function of asset " +
                                  std::to_string(msg.assetId) + " made no object with a NetworkIdentity");
                // An object without an identity could not be tracked or removed later, so it goes
                // away at once.
                if (go) eng::Destroy(go);
                return;
            }
        }
        // Set before OnSpawnHook so the hook can already see its net id. The transform is applied
        // only here, which leaves the position of an object alone when its spawn is repeated.
        identity->netId_ = msg.netId;
        identity->assetId = msg.assetId;
        auto* t = identity->transform();
        t->setLocalPosition(msg.position);
        t->setLocalRotation(msg.rotation);
        t->setLocalScale(msg.scale);
    }
    if (!c.host) {
        // The game code run from here on may destroy the object: then its spawn ends there.
        if (fresh && !identity->ForEachBehaviour([](const NetworkIdentity::BehaviourRef& b) {
                try {
                    b.behaviour->OnSpawnHook();
                } catch (const std::exception& e) {
                    eng::Log::Error("OnSpawnHook of " + b.label() + " threw: " + e.what());
                }
            }))
            return;
        eng::Handle<NetworkIdentity> alive(identity);
        // Reading must follow the spawn hooks, since these may register synchronised objects that
        // the initial state fills.
        NetworkReader reader(msg.payload);
        identity->DeserializeAll(reader, true);
        if (!alive) return;
    }
    identity->isClient_ = true;
    // Entered before CallClientStart, so the start hooks can already find the object by id and as
    // the local player.
    c.spawned[msg.netId] = identity;
    if (msg.isLocalPlayer) c.localPlayer = identity;
    if (fresh) {
        // A local player counts as owned even if the message leaves isOwner false.
        identity->isOwned_ = msg.isOwner || msg.isLocalPlayer;
        identity->isLocalPlayer_ = msg.isLocalPlayer;
        identity->CallClientStart();
    } else {
        identity->SetClientOwnership(msg.isOwner || msg.isLocalPlayer, msg.isLocalPlayer);
    }
}

void NetworkClient::InstallHandlers() {
    auto& s = C().session;
    s.handlers().Clear();
    s.RegisterHandler<SpawnMessage>([](SpawnMessage& m) { OnSpawn(m); });
    s.RegisterHandler<ObjectDestroyMessage>([](ObjectDestroyMessage& m) {
        auto& c = C();
        NetworkIdentity* identity = Lookup(m.netId);
        if (!identity || !identity->CallClientStop()) return;  // OnStopClient destroyed it: already forgotten
        c.spawned.erase(m.netId);
        if (c.localPlayer.Get() == identity) c.localPlayer.reset();
        identity->ResetClientState();
        // On a host the object still belongs to the server, so only its client side ends here.
        if (c.host || identity->isServer()) return;
        if (identity->sceneId != 0) {
            identity->gameObject()->SetActive(false);
            return;
        }
        auto it = c.spawners.find(identity->assetId);
        if (it != c.spawners.end() && it->second.unspawn)
            it->second.unspawn(identity->gameObject());
        else
            eng::Destroy(identity->gameObject());
    });
    s.RegisterHandler<EntityStateMessage>([](EntityStateMessage& m) {
        NetworkIdentity* identity = Lookup(m.netId);
        // A host already shares the server's object, so applying the change would write the state
        // onto itself.
        if (!identity || C().host) return;
        NetworkReader reader(m.payload);
        identity->DeserializeAll(reader, false);
    });
    s.RegisterHandler<RpcMessage>([](RpcMessage& m) {
        NetworkIdentity* identity = Lookup(m.netId);
        if (!identity) {
            WarnAboutServer("missing object", "NetworkClient: remote call for missing object " +
                                                  std::to_string(m.netId) + " dropped");
            return;
        }
        const auto& list = identity->behaviours();
        // The index comes from the message and must be checked before it is used below: with two
        // components, 0 and 1 pass and 2 is dropped.
        if (m.componentIndex >= list.size()) {
            WarnAboutServer("missing component",
                            "NetworkClient: remote call " + RemoteCalls::Describe(m.functionHash) +
                                " for missing component " + std::to_string(m.componentIndex) + " of object " +
                                std::to_string(m.netId) + " dropped");
            return;
        }
        const RemoteCalls::Entry* entry = RemoteCalls::Find(m.functionHash);
        // Commands are meant to run on the server, so a hash that names one is treated here like
        // an unknown call.
        if (!entry || entry->kind == RemoteCallKind::Command) {
            WarnAboutServer("unknown call", "NetworkClient: unknown remote call " +
                                                RemoteCalls::Describe(m.functionHash) + " for object " +
                                                std::to_string(m.netId) + ", component " +
                                                std::to_string(m.componentIndex) + " dropped");
            return;
        }
        NetworkReader reader(m.payload);
        // A copy, so the running handler does not depend on its registry entry staying in place.
        RemoteCalls::Handler handler = entry->handler;
        handler(*list[m.componentIndex], reader, nullptr);
    });
    s.RegisterHandler<ChangeOwnerMessage>([](ChangeOwnerMessage& m) {
        NetworkIdentity* identity = Lookup(m.netId);
        if (!identity) return;
        if (m.isLocalPlayer) C().localPlayer = identity;
        identity->SetClientOwnership(m.isOwner, m.isLocalPlayer);
    });
    s.RegisterHandler<NotReadyMessage>([](NotReadyMessage&) {
        // Cleared before the callback, which may therefore call Ready again; Ready refuses while
        // the flag is set.
        C().ready = false;
        if (onNotReady) onNotReady();
    });
}

}  // namespace net
