// NetworkIdentity: the component that makes a scene object networked.
//
// The server gives every spawned object a network id (from 1, per server run) and sends it to the object's
// observers: by default every ready connection, or those accepted by `observerFilter`. A client creates the
// object through the spawn function registered for its `assetId` (NetworkClient::RegisterSpawnHandler), or,
// for a `sceneId` other than 0, takes the object of its own scene with that scene id. Roles: isServer
// (spawned by this process's server), isClient (spawned on this process's client), isOwned (this client owns
// it), isLocalPlayer (it is this client's player object). On a host both isServer and isClient are true for
// the same object.
//
// The networked components of the object are the NetworkBehaviours on it and below it, in hierarchy order,
// taken when the object is first spawned; a component is addressed on the wire by its index in that list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/net/NetworkConnection.h"

namespace net {

class NetworkBehaviour;
struct ServerInternals;

class NetworkIdentity final : public eng::Component {
  public:
    NetworkIdentity() = default;
    ~NetworkIdentity() override;

    uint32_t netId() const { return netId_; }
    // Which spawn function creates the object on clients (0 for scene objects).
    uint32_t assetId = 0;
    // Set on objects that are part of a scene on both sides; 0 for spawned assets.
    uint64_t sceneId = 0;

    bool isServer() const { return isServer_; }
    bool isClient() const { return isClient_; }
    bool isOwned() const { return isOwned_; }
    bool isLocalPlayer() const { return isLocalPlayer_; }
    bool isServerOnly() const { return isServer_ && !isClient_; }
    bool isClientOnly() const { return isClient_ && !isServer_; }

    // Server: the connection that owns the object, or nullptr.
    NetworkConnectionToClient* connectionToClient() const { return owner_; }
    // Server: the connections that observe the object, by connection id.
    const std::map<int, NetworkConnectionToClient*>& observers() const { return observers_; }
    // Server: a stamp that changes whenever the observer set changes and never repeats in the process (not
    // even across identities), so a component may keep a list derived from observers() and rebuild it
    // only when the stamp moves.
    uint64_t observersVersion() const { return observersVersion_; }
    // Server: the same set as a flat list in connection-id order, for loops that visit every observer of
    // every object (the dirty broadcast): rebuilt only when the stamp has moved since the last call.
    const std::vector<NetworkConnectionToClient*>& observerList();
    // Server: which connections may observe the object; empty = every ready connection.
    std::function<bool(NetworkConnectionToClient&)> observerFilter;

    // Server: gives the object to a connection (it gets authority) / takes it back.
    bool AssignClientAuthority(NetworkConnectionToClient* conn);
    void RemoveClientAuthority();

    // The networked components, in index order.
    const std::vector<NetworkBehaviour*>& behaviours();

    // A networked component with its liveness cell, as the package's loops that run game code
    // hold it (SnapshotBehaviours).
    struct BehaviourRef {
        NetworkBehaviour* behaviour;
        std::shared_ptr<eng::detail::ObjectCell> cell;
        bool alive() const { return cell->object != nullptr; }
        // Its name while it lives; "a destroyed component" after.
        std::string label() const;
    };
    // Every live identity of the process (scene objects are matched by scene id among these).
    static const std::unordered_set<NetworkIdentity*>& All();

    void Awake() override;
    void OnDestroy() override;

    // Writes the blocks of the components: all of them (initial) or the dirty ones, whose dirty state is
    // then cleared. Returns whether any block was written. See docs/net.md for the layout.
    bool SerializeAll(NetworkWriter& writer, bool initialState, double now);
    // Reads blocks written by SerializeAll. Throws ReadError when the framing of the blocks is broken; a
    // component that fails to read its own block is reported (warning) and skipped.
    void DeserializeAll(NetworkReader& reader, bool initialState);

  private:
    friend class NetworkServer;
    friend struct ServerInternals;
    friend class NetworkClient;
    void CollectBehaviours();
    // The Call* and SetClientOwnership return false when the game code they ran destroyed this object: the
    // caller then stops handling it and must not touch it again (its memory may already be freed).
    bool CallServerStart();
    bool CallServerStop();
    bool CallClientStart();
    bool CallClientStop();
    bool SetClientOwnership(bool owned, bool localPlayer);

    // The networked components as they are now, with their cells: the game code a loop runs may destroy a
    // component or the whole object, so every loop that runs it goes over this copy.
    std::vector<BehaviourRef> SnapshotBehaviours();
    // Runs `call` on each networked component still alive, in index order, over a snapshot. Stops and
    // returns false as soon as this identity has been destroyed (see above).
    bool ForEachBehaviour(const std::function<void(const BehaviourRef&)>& call);
    void ResetServerState();
    void ResetClientState();
    // Every change of observers_ goes through these, which move the stamp.
    void AddObserver(int connectionId, NetworkConnectionToClient* conn);
    void RemoveObserver(int connectionId);

    uint32_t netId_ = 0;
    bool isServer_ = false;
    bool isClient_ = false;
    bool isOwned_ = false;
    bool isLocalPlayer_ = false;
    bool serverStarted_ = false;
    bool clientStarted_ = false;
    bool collected_ = false;
    NetworkConnectionToClient* owner_ = nullptr;
    std::map<int, NetworkConnectionToClient*> observers_;
    static uint64_t NextObserversStamp();
    uint64_t observersVersion_ = NextObserversStamp();
    std::vector<NetworkConnectionToClient*> observerList_;
    uint64_t observerListVersion_ = 0;
    std::vector<NetworkBehaviour*> behaviours_;
    // The liveness cells of behaviours_, index for index: a component destroyed on its own is dropped from
    // the list without reading its freed memory.
    std::vector<std::shared_ptr<eng::detail::ObjectCell>> behaviourCells_;
};

}  // namespace net
