/*
 * Holds the network state of one object and carries calls and data between the server or client
 * and the object's NetworkBehaviours. Start, stop and ownership changes become hook calls on the
 * components, and SerializeAll and DeserializeAll turn component state into indexed,
 * length-prefixed blocks and back. Since a component's code may destroy components or the whole
 * object, these paths walk a snapshot and check liveness cells before touching anything again. A
 * false result from the hook-calling methods means this object is gone. Observer changes move a
 * stamp that tells observerList when to rebuild.
 */
#include "platform/net/NetworkIdentity.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace net {

namespace {
// A function-local static is built on first use, so it exists whenever the first identity
// registers. The pointers are not owned: Awake adds them, and OnDestroy and the destructor take
// them out.
std::unordered_set<NetworkIdentity*>& Registry() {
    static std::unordered_set<NetworkIdentity*> all;
    return all;
}

// Keeps one component's exception from stopping the hooks of the rest. The label is taken after
// the throw, through the cell, so it is valid even when the hook destroyed its own component.
template <class F>
void Guard(const NetworkIdentity::BehaviourRef& b, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        eng::Log::Error(std::string(what) + " of " + b.label() + " threw: " + e.what());
    } catch (...) {
        eng::Log::Error(std::string(what) + " of " + b.label() + " threw");
    }
}

// Runs one hook of every live component, guarded.
auto Hook(const char* what, void (NetworkBehaviour::*hook)()) {
    return [what, hook](const NetworkIdentity::BehaviourRef& b) {
        Guard(b, what, [&] { (b.behaviour->*hook)(); });
    };
}
}  // namespace

NetworkIdentity::~NetworkIdentity() {
    // Erasing again after OnDestroy does nothing; this covers an identity that is freed without
    // that call.
    Registry().erase(this);
}

const std::unordered_set<NetworkIdentity*>& NetworkIdentity::All() {
    return Registry();
}

void NetworkIdentity::Awake() {
    Registry().insert(this);
}

void NetworkIdentity::OnDestroy() {
    if (isServer_) NetworkServer::OnIdentityDestroyed(*this);
    if (isClient_) NetworkClient::OnIdentityDestroyed(*this);
    Registry().erase(this);
}

void NetworkIdentity::CollectBehaviours() {
    behaviours_ = gameObject()->GetComponentsInChildren<NetworkBehaviour>(true);
    // The index goes out as one byte, so the list is capped at 255 entries, with indexes 0 to 254.
    if (behaviours_.size() > 255) {
        eng::Log::Error("NetworkIdentity " + name() +
                        " has more than 255 networked components; the rest are ignored");
        behaviours_.resize(255);
    }
    behaviourCells_.clear();
    for (NetworkBehaviour* b : behaviours_) behaviourCells_.push_back(b->cell());
    collected_ = true;
}

// Collects on first use, then closes the gaps left by destroyed components in place: with A, dead
// B and C, C moves from slot 2 to slot 1. Only the cell is read to decide this, as the component
// pointer may dangle. Without a game object nothing is collected and the next call tries again.
const std::vector<NetworkBehaviour*>& NetworkIdentity::behaviours() {
    if (!collected_ && gameObject()) CollectBehaviours();
    size_t kept = 0;
    for (size_t i = 0; i < behaviours_.size(); ++i) {
        if (behaviourCells_[i]->object == nullptr) continue;
        behaviours_[kept] = behaviours_[i];
        behaviourCells_[kept] = std::move(behaviourCells_[i]);
        ++kept;
    }
    behaviours_.resize(kept);
    behaviourCells_.resize(kept);
    return behaviours_;
}

std::string NetworkIdentity::BehaviourRef::label() const {
    return alive() ? behaviour->name() : std::string("a destroyed component");
}

std::vector<NetworkIdentity::BehaviourRef> NetworkIdentity::SnapshotBehaviours() {
    // Must run first: it compacts behaviours_ and behaviourCells_ together, which makes the shared
    // index below valid.
    const auto& list = behaviours();
    std::vector<BehaviourRef> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) out.push_back({list[i], behaviourCells_[i]});
    return out;
}

// The snapshot and the copied cell live on the stack, so the loop can go on checking after a call
// has freed this object and its vectors. The last check catches destruction by the final
// component.
bool NetworkIdentity::ForEachBehaviour(const std::function<void(const BehaviourRef&)>& call) {
    const std::shared_ptr<eng::detail::ObjectCell> self = cell();  // `this` may be freed inside a call
    for (const BehaviourRef& b : SnapshotBehaviours()) {
        if (!self->object) return false;
        if (b.alive()) call(b);
    }
    return self->object != nullptr;
}

bool NetworkIdentity::CallServerStart() {
    if (serverStarted_) return true;
    // Set before the hooks run, so a hook that leads back here does not start the components
    // twice.
    serverStarted_ = true;
    return ForEachBehaviour(Hook("OnStartServer", &NetworkBehaviour::OnStartServer));
}

bool NetworkIdentity::CallServerStop() {
    if (!serverStarted_) return true;
    serverStarted_ = false;
    return ForEachBehaviour(Hook("OnStopServer", &NetworkBehaviour::OnStopServer));
}

bool NetworkIdentity::CallClientStart() {
    if (clientStarted_) return true;
    clientStarted_ = true;
    // Returns at once on false, because isOwned_ and isLocalPlayer_ below would be read from an
    // object that may be freed.
    if (!ForEachBehaviour(Hook("OnStartClient", &NetworkBehaviour::OnStartClient))) return false;
    if (isOwned_ && !ForEachBehaviour(Hook("OnStartAuthority", &NetworkBehaviour::OnStartAuthority)))
        return false;
    if (isLocalPlayer_ &&
        !ForEachBehaviour(Hook("OnStartLocalPlayer", &NetworkBehaviour::OnStartLocalPlayer)))
        return false;
    return true;
}

// Runs in the reverse sense of the start: authority ends before the client does. It must come
// before ResetClientState, which clears isOwned_ and would make OnStopAuthority be skipped.
bool NetworkIdentity::CallClientStop() {
    if (!clientStarted_) return true;
    clientStarted_ = false;
    if (isOwned_ && !ForEachBehaviour(Hook("OnStopAuthority", &NetworkBehaviour::OnStopAuthority)))
        return false;
    return ForEachBehaviour(Hook("OnStopClient", &NetworkBehaviour::OnStopClient));
}

bool NetworkIdentity::SetClientOwnership(bool owned, bool localPlayer) {
    bool wasOwned = isOwned_;
    bool wasLocal = isLocalPlayer_;
    isOwned_ = owned;
    isLocalPlayer_ = localPlayer;
    // Before the client start only the flags are stored; CallClientStart raises the matching hooks
    // from them later. Afterwards only a change raises a hook, so repeating the same values calls
    // nothing.
    if (!clientStarted_) return true;
    if (owned && !wasOwned &&
        !ForEachBehaviour(Hook("OnStartAuthority", &NetworkBehaviour::OnStartAuthority)))
        return false;
    if (!owned && wasOwned && !ForEachBehaviour(Hook("OnStopAuthority", &NetworkBehaviour::OnStopAuthority)))
        return false;
    if (localPlayer && !wasLocal &&
        !ForEachBehaviour(Hook("OnStartLocalPlayer", &NetworkBehaviour::OnStartLocalPlayer)))
        return false;
    return true;
}

// The first stamp is 1, so 0 is free to mean that observerList_ has not been built yet.
uint64_t NetworkIdentity::NextObserversStamp() {
    static uint64_t last = 0;
    return ++last;
}

void NetworkIdentity::AddObserver(int connectionId, NetworkConnectionToClient* conn) {
    observers_[connectionId] = conn;
    observersVersion_ = NextObserversStamp();
}

void NetworkIdentity::RemoveObserver(int connectionId) {
    // Removing an unknown id leaves the stamp alone, which spares a needless rebuild of the lists
    // derived from it.
    if (observers_.erase(connectionId) != 0) observersVersion_ = NextObserversStamp();
}

const std::vector<NetworkConnectionToClient*>& NetworkIdentity::observerList() {
    if (observerListVersion_ != observersVersion_) {
        observerList_.clear();
        observerList_.reserve(observers_.size());
        for (const auto& [id, conn] : observers_) observerList_.push_back(conn);
        observerListVersion_ = observersVersion_;
    }
    return observerList_;
}

void NetworkIdentity::ResetServerState() {
    isServer_ = false;
    owner_ = nullptr;
    if (!observers_.empty()) observersVersion_ = NextObserversStamp();
    observers_.clear();
    // On a host the client side still uses the id, so whichever of the two resets runs second
    // clears it: with id 5, this call keeps 5 while isClient_ is true, and ResetClientState then
    // sets 0.
    if (!isClient_) netId_ = 0;
}

void NetworkIdentity::ResetClientState() {
    isClient_ = false;
    isOwned_ = false;
    isLocalPlayer_ = false;
    if (!isServer_) netId_ = 0;
}

// Records ownership on both sides, owner_ here and owned_ on the connection, and tells the client.
// Giving it again to the same connection succeeds and sends the message again; a different owner
// has to be removed first.
bool NetworkIdentity::AssignClientAuthority(NetworkConnectionToClient* conn) {
    if (!isServer_) {
        eng::Log::Warning("AssignClientAuthority called on " + name() +
                          ", which is not spawned on the server");
        return false;
    }
    if (!conn) return false;
    if (owner_ && owner_ != conn) {
        eng::Log::Warning("AssignClientAuthority: " + name() + " already has an owner; remove it first");
        return false;
    }
    owner_ = conn;
    conn->owned_.insert(this);
    conn->Send(ChangeOwnerMessage{netId_, true, conn->identity.Get() == this});
    return true;
}

void NetworkIdentity::RemoveClientAuthority() {
    if (!isServer_ || !owner_) return;
    if (owner_->identity.Get() == this) {
        eng::Log::Warning("RemoveClientAuthority: " + name() + " is a player object; its authority stays");
        return;
    }
    // Saved because owner_ is cleared before the connection's own set is updated and the message
    // is sent.
    NetworkConnectionToClient* previous = owner_;
    owner_ = nullptr;
    previous->owned_.erase(this);
    previous->Send(ChangeOwnerMessage{netId_, false, false});
}

// Each block is the component's index (1 byte), the payload length (4 bytes) and the payload. The
// length is written as 0 and patched afterwards, as it is known only once OnSerialize has
// returned.
bool NetworkIdentity::SerializeAll(NetworkWriter& writer, bool initialState, double now) {
    bool any = false;
    const std::shared_ptr<eng::detail::ObjectCell> self = cell();  // `this` may be freed inside a call
    const auto list = SnapshotBehaviours();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].alive()) continue;
        NetworkBehaviour* b = list[i].behaviour;
        if (!initialState && !b->IsDirty(now)) continue;
        size_t start = writer.Position();
        writer.WriteByte(static_cast<uint8_t>(i));
        size_t lengthAt = writer.Position();
        writer.WriteUInt32(0);
        bool wrote = false;
        try {
            wrote = b->OnSerialize(writer, initialState);
        } catch (const std::exception& e) {
            eng::Log::Error("OnSerialize of " + list[i].label() + " threw: " + e.what());
            wrote = false;
        }
        if (!self->object) {
            // The object is gone: nothing of it is sent.
            writer.Truncate(start);
            return false;
        }
        // The component may have been destroyed by its own OnSerialize, so this check must precede
        // any further use of b.
        if (!list[i].alive()) {
            writer.Truncate(start);
            continue;
        }
        // An initial write leaves the dirty bits as they are, so the next update still carries
        // those changes.
        if (!initialState) {
            b->ClearAllDirtyBits();
            b->lastSyncTime_ = now;
        }
        if (!wrote && !initialState) {
            writer.Truncate(start);  // nothing to say: take the block back
            continue;
        }
        // The 4 taken off is the length field itself. For a block starting at 10, lengthAt is 11
        // and the payload starts at 15; ending at 35 gives 35 - 11 - 4 = 20 bytes.
        writer.PatchUInt32(lengthAt, static_cast<uint32_t>(writer.Position() - lengthAt - 4));
        any = true;
    }
    return any;
}

namespace {
// State comes from the server: its warnings are limited per connection like the client's others.
void WarnAboutState(std::string_view kind, const std::string& text) {
    if (auto* conn = NetworkClient::connection(); conn && NetworkClient::active())
        conn->Warn(kind, text);
    else
        eng::Log::Warning(text);
}
}  // namespace

// Indexes refer to the snapshot taken at the start, so they stay fixed even if a component is
// destroyed between blocks.
void NetworkIdentity::DeserializeAll(NetworkReader& reader, bool initialState) {
    const std::shared_ptr<eng::detail::ObjectCell> self = cell();  // `this` may be freed inside a call
    const auto list = SnapshotBehaviours();
    while (reader.Remaining() > 0 && self->object) {
        uint8_t index = reader.ReadByte();
        // The whole block is taken before the index is checked, so the reader already stands at
        // the next block when this one is skipped.
        auto block = reader.ReadBytesAndSize();
        if (index >= list.size()) {
            WarnAboutState("state for missing component", "state for component " + std::to_string(index) +
                                                              " of " + name() + ", which has " +
                                                              std::to_string(list.size()) + ", ignored");
            continue;
        }
        const BehaviourRef& b = list[index];
        if (!b.alive()) continue;  // destroyed by the code of an earlier block
        // A reader over this block alone: a component that reads too little or too much cannot
        // shift the blocks after it.
        NetworkReader sub(block);
        try {
            b.behaviour->OnDeserialize(sub, initialState);
        } catch (const ReadError& e) {
            WarnAboutState("state failed to read", "state of " + b.label() + " (component " +
                                                       std::to_string(index) +
                                                       ") failed to read: " + e.what());
        } catch (const std::exception& e) {
            eng::Log::Error("OnDeserialize of " + b.label() + " threw: " + e.what());
        }
    }
}

}  // namespace net
