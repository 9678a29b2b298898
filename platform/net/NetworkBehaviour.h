// NetworkBehaviour: a component of a networked object that has state and remote calls.
//
// Lifecycle hooks, in the order they run (docs/net.md has the whole sequence for server, client and host):
//   server: OnStartServer when the object is spawned, OnStopServer when it is unspawned or the server stops
//   client: OnSpawnHook (before the initial state is read), OnDeserialize(initial), OnStartClient,
//           OnStartAuthority (if owned), OnStartLocalPlayer (if the local player); OnStopAuthority when
//           authority is taken away; OnStopClient when the object goes away on the client
// State: synchronised variables (SyncVar.h) and objects (SyncObjects.h) registered in the constructor, plus
// whatever OnSerialize / OnDeserialize add. After `syncInterval` seconds (0 = every frame) a component whose
// state is dirty sends its change to every observer over the reliable channel.
// Remote calls: SendCommand (client to the server's copy), SendRpc (server to every observer, owner
// included or not), SendTargetRpc (server to one connection); the receiving handlers are registered with
// RemoteCalls by the function's full name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/net/NetworkConnection.h"
#include "platform/net/NetworkWriter.h"
#include "platform/net/SyncVar.h"

namespace net {

class NetworkIdentity;
class SyncObject;

class NetworkBehaviour : public eng::Component {
  public:
    NetworkBehaviour() = default;

    // Seconds between two sends of dirty state; 0 sends at the end of every frame with a change.
    float syncInterval = 0.1f;

    NetworkIdentity* netIdentity() const;
    uint32_t netId() const;
    bool isServer() const;
    bool isClient() const;
    bool isOwned() const;
    bool isLocalPlayer() const;
    bool isServerOnly() const;
    bool isClientOnly() const;
    // Server: the owner of the object, or nullptr.
    NetworkConnectionToClient* connectionToClient() const;
    // Index of this component among the object's networked components, -1 when it is not one of them.
    int ComponentIndex() const;

    virtual void OnStartServer() {}
    virtual void OnStopServer() {}
    virtual void OnStartClient() {}
    virtual void OnStopClient() {}
    virtual void OnStartAuthority() {}
    virtual void OnStopAuthority() {}
    virtual void OnStartLocalPlayer() {}
    // Runs on a client when the object is spawned, before its initial state is read: the place to register
    // synchronised objects that the initial state fills.
    virtual void OnSpawnHook() {}

    // The component's block. The default writes the synchronised variables (SerializeSyncVars), then, when
    // any are registered, the synchronised objects, and returns whether it wrote state (always for the
    // initial state). Overrides call the base first and append their own data.
    virtual bool OnSerialize(NetworkWriter& writer, bool initialState);
    virtual void OnDeserialize(NetworkReader& reader, bool initialState);
    // The synchronised-variable part: full form or mask-and-changed form (see SyncVar.h).
    virtual bool SerializeSyncVars(NetworkWriter& writer, bool initialState);
    virtual void DeserializeSyncVars(NetworkReader& reader, bool initialState);

    // Registration, in the constructor (or in OnSpawnHook on a client, before the initial state).
    void RegisterSyncVar(SyncVarBase& var);
    void RegisterSyncObject(SyncObject& object);
    size_t syncVarCount() const { return syncVars_.size(); }
    size_t syncObjectCount() const { return syncObjects_.size(); }
    SyncObject* GetSyncObject(size_t index) const { return syncObjects_.at(index); }

    // Dirty state.
    uint64_t syncVarDirtyBits() const { return syncVarDirtyBits_; }
    void SetSyncVarDirtyBit(uint64_t bits) { syncVarDirtyBits_ |= bits; }
    void SetSyncObjectDirty() { syncObjectDirty_ = true; }
    // Dirty and the interval has passed since the last send.
    bool IsDirty(double now) const;
    void ClearAllDirtyBits();

    // Remote calls; channel is Channels::Reliable or Channels::Unreliable. False when nothing was sent
    // (wrong role, no connection: a warning names the call).
    bool SendCommand(std::string_view functionFullName, const NetworkWriter& args, int channel = 0,
                     bool requiresAuthority = true);
    bool SendRpc(std::string_view functionFullName, const NetworkWriter& args, int channel = 0,
                 bool includeOwner = true);
    bool SendTargetRpc(NetworkConnection* conn, std::string_view functionFullName, const NetworkWriter& args,
                       int channel = 0);

  private:
    friend class NetworkIdentity;
    std::vector<SyncVarBase*> syncVars_;
    std::vector<SyncObject*> syncObjects_;
    uint64_t syncVarDirtyBits_ = 0;
    bool syncObjectDirty_ = false;
    double lastSyncTime_ = 0;
    // A handle, not a pointer: the identity component may be destroyed (and freed) before this one.
    mutable eng::Handle<NetworkIdentity> identity_;
};

}  // namespace net
