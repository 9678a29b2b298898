// PPTransform: keeps the local position, rotation and scale of a networked object in step between the
// server and its clients.
//
// Server: every frame (or every `checkInterval` seconds) the change check compares the transform with the
// last values that counted as a change (per-axis thresholds `posError`, `angleError`), and the send pass
// gives every ready, authenticated remote observer a PPTransformState at the interval chosen for it: from
// the squared distance between its player object and this object through the distance-level table
// (`SyncDistancesDic`), 1 s once the object is at rest, 0.03 s when the connection is pinned
// (`fixedSyncInterval`). Moving objects send the changed fields unreliably (one delta per pass, identical
// for every connection served in it); an object at rest sends each connection whose last transmission was a
// delta one full state reliably, then nothing until it moves. The per-connection parameters are recomputed
// every 1 to 1.2 s, at once when movement resumes, and after unlocking.
// Client: the spawn payload places the object and sets the switches; HandleMsg takes the first state after
// the spawn payload whatever its index, then compares each state's 16-bit index with the last one taken
// (serial-number order) only while that one is younger than kIndexWindowSeconds, and takes any state once it
// is older (docs/framework-sync.md, "Receiving"); the physics step moves the object toward the targets
// (linear for position and scale, spherical for rotation).
// Synchronised variables: `_parentId` (dirty bit 0x1) and `locking` (0x2). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/PPTransformState.h"
#include "platform/engine/MathTypes.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkConnection.h"
#include "platform/net/SyncVar.h"

namespace Framework {

// Send parameters of one client connection.
struct PPTransformStateSycnParam {
    float lastSyncTime = 0;
    float syncInterval = 0;
    float sqrDistance = 0;
    bool isReliable = false;
    bool lastSendReliable = true;
    // The connection the entry belongs to (the map's key is never dereferenced once this has expired).
    std::weak_ptr<net::NetworkConnectionToClient> conn;
};

// One row of the distance-level table.
struct SyncDistanceData {
    int32_t level = 0;
    float syncInterval = 0;
    float sqrDistance = 0;
};

// The distance-level table: rows by key, in insertion order.
using SyncDistanceTable = std::vector<std::pair<int32_t, SyncDistanceData>>;

class Util {
  public:
    // Truncation toward zero to 2 or 1 decimals, component by component.
    static eng::Vector3 SetVector3Keep2Digts(eng::Vector3 v);
    static eng::Vector2 SetVecor2Keep2Digits(eng::Vector2 v);
    static eng::Vector3 SetVector3Keep1Digts(eng::Vector3 v);
};

class PPTransform : public net::NetworkBehaviour {
  public:
    using ParamMap = std::unordered_map<net::NetworkConnectionToClient*, PPTransformStateSycnParam>;

    PPTransform();

    static SyncDistanceTable DefaultSyncDistances();
    // Seeds the random source of the server-start spread (process-wide).
    static void SeedSpread(uint64_t seed);

    // Public settings.
    net::SyncVar<bool> locking{false};
    bool needUpdateIntervalDuetoLockingChanged = false;
    bool syncPos = true;
    bool syncRot = true;
    bool syncScale = false;
    bool usePredict = true;
    bool disableInterpol = false;
    std::function<void(net::NetworkConnectionToClient&)> TransformStateUpdateAction;
    float checkInterval = 0;
    float posError = 0.05f;
    float angleError = 0.1f;

    eng::Vector3 localPos() const { return _localPos; }
    eng::Vector3 localAngle() const { return _localElurAngle; }
    eng::Transform* originParent() const { return _originParent.Get(); }
    const ParamMap& ConnStateParamDic() const { return _connStataParamDic; }
    const SyncDistanceTable& SyncDistancesDic() const { return _syncDistancesDic; }
    uint32_t parentId() const { return _parentId.get(); }
    const PPTransformState& state() const { return _ppTransformState; }
    float lerpRation() const { return _lerpRation; }

    void SetSyncDis(const SyncDistanceTable& data);
    float GetSyncInterval(net::NetworkConnectionToClient& conn, PPTransformState state, float& sqrDistance);
    float GetSyncIntervalByDistance(float sqrDistance, int32_t& level) const;
    float GetSyncIntervalByDistance(float sqrDistance) const {
        int32_t level = 0;
        return GetSyncIntervalByDistance(sqrDistance, level);
    }
    int32_t GetSyncLevel(float sqrDistance) const;
    float GetMinSendInterval(net::NetworkConnectionToClient& conn);
    bool CheckShouldSendPos() const;
    bool CheckShouldSendAngle() const;
    static float ConvertAngle(float x);
    void SetLock(bool lock);
    void SetParentId(uint32_t parentId);
    void BackToOrigin();

    // Receiving side.
    // How long after the last state taken a newer index is told from an older one by comparison. Shorter
    // than half the index space (32768 checks) at the highest check rate served, 16000 checks a second.
    static constexpr double kIndexWindowSeconds = 2.0;
    // Takes or drops a received state (the receive time is the engine's frame time).
    void HandleMsg(const PPTransformState& networkState);
    // The same with an explicit receive time in seconds; true when the state was taken.
    bool HandleMsg(const PPTransformState& networkState, double receiveTime);
    void SetTargetLerpRation(float targetLerpRation) { _lerpRation = targetLerpRation; }
    bool DoPredcit() const { return false; }
    void OnParentTableChanged(uint32_t oldValue, uint32_t newVal);
    // Whether index `newer` is after `older` in the 16-bit sequence (serial-number arithmetic).
    static bool IsNewerIndex(uint16_t newer, uint16_t older) {
        auto d = static_cast<uint16_t>(newer - older);
        return d >= 1 && d <= 32767;
    }

    // Engine and networking callbacks.
    void Awake() override;
    void Update() override;
    void FixedUpdate() override;
    void OnStartServer() override;
    bool OnSerialize(net::NetworkWriter& writer, bool initialState) override;
    void OnDeserialize(net::NetworkReader& reader, bool initialState) override;

    static constexpr size_t kSpawnPayloadBytes = 40;

  protected:
    void SetSyncDistancesDic(SyncDistanceTable table) { _syncDistancesDic = std::move(table); }

  private:
    // One observer of the object as the recomputation and the send pass visit it, in the order of the
    // identity's observers(): its connection and its entry in _connStataParamDic (nullptr while it has
    // none; the map's nodes keep their address while the map grows).
    struct ObserverSlot {
        int connectionId = 0;
        net::NetworkConnectionToClient* conn = nullptr;
        PPTransformStateSycnParam* param = nullptr;
    };
    // One entry of _connStataParamDic, for the sweep.
    struct ParamEntry {
        net::NetworkConnectionToClient* conn = nullptr;
        PPTransformStateSycnParam* param = nullptr;
    };

    // An object whose state has not changed for longer than this is at rest.
    static constexpr float kRestSeconds = 0.05f;

    // The send interval of one connection, and the squared distance it was rated by: 0.03 s when pinned,
    // 1 s at rest, 10 s without the object's position (objectPos null) or a player, else by distance.
    float IntervalRule(bool pinned, bool atRest, const eng::Vector3* objectPos,
                       const net::NetworkIdentity* player, float& sqrDistance) const;
    // The spawn payload, for every stream: disableInterpol, local position, angles and scale, the switches.
    template <class S>
    void SerializeSpawnPayload(S& s);
    // False when the check returned early for checkInterval.
    bool ChangeCheck();
    void UpdateSendInterval();
    void SendStateToNonOwners();
    PPTransformStateSycnParam* FindParam(net::NetworkConnectionToClient* conn);
    void SendState(net::NetworkConnectionToClient& conn, int channel);
    // The send decision for one due-or-not connection of the pass.
    void ServeConnection(net::NetworkConnectionToClient& conn, PPTransformStateSycnParam& p, float now,
                         bool& optimised);
    // Brings _observerSlots in line with the identity's observers and the parameter map.
    void SyncObserverSlots(const net::NetworkIdentity& self);
    bool ObserverSlotsCurrent(const net::NetworkIdentity& self) const {
        return _slotsValid && _slotsOwner == &self && _slotsVersion == self.observersVersion();
    }
    void RebuildParamEntries();

    eng::Vector3 _localPos;
    eng::Vector3 _localElurAngle;
    eng::Vector3 _localScale;
    eng::Vector3 _lastLocalPos;
    eng::Vector3 _lastLocalElurAngle;
    eng::Vector3 _lastLocalScale;
    net::SyncVar<uint32_t> _parentId{0};
    int32_t _changeParentFrame = 0;
    // Client: whether a state was taken since the spawn payload, and when (receive time, seconds).
    bool _stateTaken = false;
    double _lastTakenTime = 0;
    float _updateIntervalTime = 1.0f;
    float _lastUpdateIntervalTime = 0;
    PPTransformState _ppTransformState;
    PPTransformState _lastSendState;
    eng::Transform* _tran = nullptr;
    eng::Handle<eng::Transform> _originParent;
    float _lerpRation = 13.0f;
    float _lastCheckTime = 0;
    ParamMap _connStataParamDic;
    std::vector<net::NetworkConnectionToClient*> _tmpDeleteList;
    SyncDistanceTable _syncDistancesDic;
    // The body of the current state, written once per pass and sent to every connection served with it.
    net::NetworkWriter _sendBuffer;
    bool _sendBufferValid = false;
    // A change has been seen since server start.
    bool _movedSinceStart = false;
    // The observers with their parameters, rebuilt when the observer set or the parameter map changes.
    std::vector<ObserverSlot> _observerSlots;
    const net::NetworkIdentity* _slotsOwner = nullptr;
    uint64_t _slotsVersion = 0;
    bool _slotsValid = false;
    // Every entry of the parameter map, in no particular order.
    std::vector<ParamEntry> _paramEntries;
};

}  // namespace Framework
