/*
 * Gives a networked component its identity lookups, its state blocks and its outgoing remote
 * calls. Changes to registered variables set bits in a dirty mask; the serialise methods write
 * either the full state or a mask followed by the changed parts, and the deserialise methods read
 * the same layout back. Reader and writer must therefore have registered the same variables and
 * objects in the same order. Remote calls check the role first, then send the function's hash with
 * the component index and the argument bytes.
 */
#include "platform/net/NetworkBehaviour.h"

#include "platform/engine/Log.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/SyncObjects.h"

namespace net {

// A variable that was not registered has no owner, so its changes mark nothing.
void SyncVarBase::MarkDirty() {
    if (owner_) owner_->SetSyncVarDirtyBit(bit_);
}

bool SyncVarBase::HostCallsHooks() const {
    return owner_ && owner_->isServer() && owner_->isClient();
}

// Only the server's copy records changes; an object that was not registered has no owner and
// records nothing.
bool SyncObject::Records() const {
    return owner_ && owner_->isServer();
}

NetworkIdentity* NetworkBehaviour::netIdentity() const {
    // A failed lookup is not remembered, so a component asked before it has an identity above it
    // can still find one later.
    if (!identity_) {
        if (gameObject()) identity_ = gameObject()->GetComponentInParent<NetworkIdentity>(true);
    }
    return identity_.Get();
}

uint32_t NetworkBehaviour::netId() const {
    auto* id = netIdentity();
    return id ? id->netId() : 0;
}
bool NetworkBehaviour::isServer() const {
    auto* id = netIdentity();
    return id && id->isServer();
}
bool NetworkBehaviour::isClient() const {
    auto* id = netIdentity();
    return id && id->isClient();
}
bool NetworkBehaviour::isOwned() const {
    auto* id = netIdentity();
    return id && id->isOwned();
}
bool NetworkBehaviour::isLocalPlayer() const {
    auto* id = netIdentity();
    return id && id->isLocalPlayer();
}
bool NetworkBehaviour::isServerOnly() const {
    auto* id = netIdentity();
    return id && id->isServerOnly();
}
bool NetworkBehaviour::isClientOnly() const {
    auto* id = netIdentity();
    return id && id->isClientOnly();
}
NetworkConnectionToClient* NetworkBehaviour::connectionToClient() const {
    auto* id = netIdentity();
    return id ? id->connectionToClient() : nullptr;
}

int NetworkBehaviour::ComponentIndex() const {
    auto* id = netIdentity();
    if (!id) return -1;
    // The position in this list is what remote calls send as the component index, so both sides
    // need the same components in the same order.
    auto& list = id->behaviours();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this) return static_cast<int>(i);
    return -1;
}

void NetworkBehaviour::RegisterSyncVar(SyncVarBase& var) {
    if (syncVars_.size() >= 64) throw std::logic_error("a component has at most 64 synchronised variables");
    var.owner_ = this;
    // The bit follows registration order: the first variable gets 1, the second 2, the third 4.
    // The limit of 64 above keeps the shift inside the mask.
    var.bit_ = uint64_t{1} << syncVars_.size();
    syncVars_.push_back(&var);
}

void NetworkBehaviour::RegisterSyncObject(SyncObject& object) {
    object.owner_ = this;
    syncObjects_.push_back(&object);
}

bool NetworkBehaviour::IsDirty(double now) const {
    // With a syncInterval of 0.5 and a last send at 5.0, a change made at 5.2 stays pending until
    // 5.5. The bits persist meanwhile, so several changes to one variable go out as its latest
    // value.
    return (syncVarDirtyBits_ != 0 || syncObjectDirty_) && now - lastSyncTime_ >= syncInterval;
}

void NetworkBehaviour::ClearAllDirtyBits() {
    syncVarDirtyBits_ = 0;
    syncObjectDirty_ = false;
    // The objects drop their recorded changes together with the flags, so the next delta starts
    // from what has just been sent.
    for (auto* o : syncObjects_) o->ClearChanges();
}

bool NetworkBehaviour::SerializeSyncVars(NetworkWriter& writer, bool initialState) {
    if (initialState) {
        for (auto* v : syncVars_) v->Write(writer);
        return true;
    }
    // The mask goes out even when it is zero, because the reader expects it in each delta. With
    // three variables and only the second changed, the mask is 2 and one value follows. The result
    // tells whether a value was written, not whether bytes were.
    writer.WriteUInt64(syncVarDirtyBits_);
    bool any = false;
    for (auto* v : syncVars_)
        if (syncVarDirtyBits_ & v->bit_) {
            v->Write(writer);
            any = true;
        }
    return any;
}

void NetworkBehaviour::DeserializeSyncVars(NetworkReader& reader, bool initialState) {
    if (initialState) {
        for (auto* v : syncVars_) v->Read(reader);
        return;
    }
    uint64_t mask = reader.ReadUInt64();
    // Three variables give the known mask 7, so a mask of 8 is refused before any value is read.
    // The full set of 64 is handled apart because shifting a 64-bit value by 64 is undefined.
    uint64_t known = syncVars_.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << syncVars_.size()) - 1;
    if (mask & ~known) throw ReadError("dirty mask names variables this component does not have");
    for (auto* v : syncVars_)
        if (mask & v->bit_) v->Read(reader);
}

bool NetworkBehaviour::OnSerialize(NetworkWriter& writer, bool initialState) {
    bool wrote = SerializeSyncVars(writer, initialState);
    // Without objects no second mask is written, and OnDeserialize skips it under the same
    // condition. Changing one side alone would shift the data an override appends.
    if (syncObjects_.empty()) return wrote || initialState;
    if (initialState) {
        for (auto* o : syncObjects_) o->OnSerializeAll(writer);
        return true;
    }
    // Here a bit stands for the object's index in syncObjects_: changes in objects 0 and 2 give
    // the mask 5, and their deltas follow in that order.
    uint64_t mask = 0;
    for (size_t i = 0; i < syncObjects_.size() && i < 64; ++i)
        if (syncObjects_[i]->IsDirty()) mask |= uint64_t{1} << i;
    writer.WriteUInt64(mask);
    for (size_t i = 0; i < syncObjects_.size() && i < 64; ++i)
        if (mask & (uint64_t{1} << i)) syncObjects_[i]->OnSerializeDelta(writer);
    return wrote || mask != 0;
}

void NetworkBehaviour::OnDeserialize(NetworkReader& reader, bool initialState) {
    DeserializeSyncVars(reader, initialState);
    if (syncObjects_.empty()) return;
    if (initialState) {
        for (auto* o : syncObjects_) o->OnDeserializeAll(reader);
        return;
    }
    uint64_t mask = reader.ReadUInt64();
    for (size_t i = 0; i < syncObjects_.size() && i < 64; ++i)
        if (mask & (uint64_t{1} << i)) syncObjects_[i]->OnDeserializeDelta(reader);
}

namespace {
std::vector<uint8_t> Payload(const NetworkWriter& w) {
    auto s = w.ToSpan();
    return {s.begin(), s.end()};
}
}  // namespace

bool NetworkBehaviour::SendCommand(std::string_view functionFullName, const NetworkWriter& args, int channel,
                                   bool requiresAuthority) {
    auto* conn = NetworkClient::connection();
    if (!NetworkClient::active() || !conn) {
        eng::Log::Warning("Command " + std::string(functionFullName) + " called without an active client");
        return false;
    }
    // This spares a pointless send; it looks only at the client's own view of ownership.
    if (requiresAuthority && !isOwned()) {
        eng::Log::Warning("Command " + std::string(functionFullName) +
                          " called on an object without authority");
        return false;
    }
    int index = ComponentIndex();
    // A net id of 0 means not spawned, and an index of -1 must be stopped before the cast below
    // turns it into 255.
    if (netId() == 0 || index < 0) {
        eng::Log::Warning("Command " + std::string(functionFullName) +
                          " called on an object that is not spawned");
        return false;
    }
    CommandMessage msg{netId(), static_cast<uint8_t>(index), StableHash32(functionFullName), Payload(args)};
    return conn->Send(msg, channel);
}

bool NetworkBehaviour::SendRpc(std::string_view functionFullName, const NetworkWriter& args, int channel,
                               bool includeOwner) {
    auto* id = netIdentity();
    if (!NetworkServer::active() || !id || !id->isServer()) {
        eng::Log::Warning("ClientRpc " + std::string(functionFullName) +
                          " called on an object not on an active server");
        return false;
    }
    int index = ComponentIndex();
    RpcMessage msg{id->netId(), static_cast<uint8_t>(index), StableHash32(functionFullName), Payload(args)};
    // The message is serialised once, and the same bytes go to each observer that is ready.
    auto w = NetworkWriterPool::Get();
    Messages::Write(*w, msg);
    bool any = false;
    for (auto& [cid, conn] : id->observers()) {
        if (!conn->isReady()) continue;
        if (!includeOwner && conn == id->connectionToClient()) continue;
        // The send stands left of the || on purpose: the other way round, the first success would
        // skip the remaining observers.
        any = conn->SendBytes(w->ToSpan(), channel) || any;
    }
    return any;
}

bool NetworkBehaviour::SendTargetRpc(NetworkConnection* conn, std::string_view functionFullName,
                                     const NetworkWriter& args, int channel) {
    auto* id = netIdentity();
    if (!NetworkServer::active() || !id || !id->isServer()) {
        eng::Log::Warning("TargetRpc " + std::string(functionFullName) +
                          " called on an object not on an active server");
        return false;
    }
    // A null connection means the object's owner.
    if (!conn) conn = id->connectionToClient();
    if (!conn) {
        eng::Log::Warning("TargetRpc " + std::string(functionFullName) + " has no connection to go to");
        return false;
    }
    RpcMessage msg{id->netId(), static_cast<uint8_t>(ComponentIndex()), StableHash32(functionFullName),
                   Payload(args)};
    return conn->Send(msg, channel);
}

}  // namespace net
