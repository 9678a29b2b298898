/*
 * Replicates an object's local position, rotation and scale from the server to its clients. On the
 * server, Update runs ChangeCheck, which quantises the transform into _ppTransformState, re-rates
 * the observers' send intervals when due, and lets SendStateToNonOwners serve those whose interval
 * has run out. Settings per connection live in _connStataParamDic; _paramEntries and
 * _observerSlots hold pointers into it and must be refreshed after an erase. On a client,
 * HandleMsg only stores targets in _localPos, _localElurAngle and _localScale, and FixedUpdate
 * moves the transform towards them.
 */
#include "framework/PPTransform.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/Streams.h"

namespace Framework {

namespace {

// Cuts towards zero by way of an integer: 1.239 becomes 1.23 and -1.239 becomes -1.23. The value
// times 100 must fit an int32, which limits v to about 21 million either way.
float Trunc2(float v) {
    return static_cast<float>(static_cast<int32_t>(v * 100.0f)) / 100.0f;
}
float Trunc1(float v) {
    return static_cast<float>(static_cast<int32_t>(v * 10.0f)) / 10.0f;
}

// One generator serves every PPTransform in the process, so SeedSpread makes the spread of all of
// them repeatable, not just that of one object.
std::mt19937_64& SpreadRng() {
    static std::mt19937_64 rng{std::random_device{}()};
    return rng;
}
float Uniform(float lo, float hi) {
    // Bounds included.
    std::uniform_int_distribution<uint32_t> d(0, 1u << 24);
    // A float holds every whole number up to 2^24 exactly, so the quotient runs from exactly 0 to
    // exactly 1 and both bounds can occur.
    return lo + (hi - lo) * (static_cast<float>(d(SpreadRng())) / static_cast<float>(1u << 24));
}

float Now() {
    return static_cast<float>(eng::Time::time());
}

bool Eligible(const net::NetworkConnectionToClient& c) {
    return c.isReady() && c.isAuthenticated();
}

}  // namespace

eng::Vector3 Util::SetVector3Keep2Digts(eng::Vector3 v) {
    return {Trunc2(v.x), Trunc2(v.y), Trunc2(v.z)};
}
eng::Vector2 Util::SetVecor2Keep2Digits(eng::Vector2 v) {
    return {Trunc2(v.x), Trunc2(v.y)};
}
eng::Vector3 Util::SetVector3Keep1Digts(eng::Vector3 v) {
    return {Trunc1(v.x), Trunc1(v.y), Trunc1(v.z)};
}

SyncDistanceTable PPTransform::DefaultSyncDistances() {
    // The last number in a row is a squared distance: 400 stands for 20 units, 2500 for 50, and
    // 250000 for 500. This avoids a square root for each connection.
    return {{0, {0, 0.02f, 0.0f}},    {1, {0, 0.03f, 400.0f}},  {2, {1, 0.05f, 2500.0f}},
            {3, {2, 0.1f, 10000.0f}}, {4, {2, 0.5f, 62500.0f}}, {5, {2, 2.0f, 250000.0f}}};
}

void PPTransform::SeedSpread(uint64_t seed) {
    SpreadRng().seed(seed);
}

PPTransform::PPTransform() : _syncDistancesDic(DefaultSyncDistances()) {
    PPTransformFunctionHelper::Register();
    _parentId.SetHook([this](const uint32_t& o, const uint32_t& n) { OnParentTableChanged(o, n); });
    RegisterSyncVar(_parentId);
    RegisterSyncVar(locking);
    _tmpDeleteList.reserve(4);
}

void PPTransform::Awake() {
    _tran = transform();
    _originParent = _tran->parent();
    syncInterval = 0;
}

void PPTransform::SetSyncDis(const SyncDistanceTable& data) {
    bool shaped = !data.empty() && data.front().second.sqrDistance == 0;
    for (size_t i = 0; shaped && i < data.size(); ++i) {
        if (data[i].first != static_cast<int32_t>(i)) shaped = false;
        if (i > 0 && data[i].second.sqrDistance < data[i - 1].second.sqrDistance) shaped = false;
    }
    if (!shaped)
        eng::Log::Warning(
            "PPTransform: SetSyncDis: the table is not keyed 0 to n-1 in ascending distances from "
            "0; a level without a row takes the row at its position");
    // The table is installed even after the warning. Connections keep their present intervals
    // until the next UpdateSendInterval.
    _syncDistancesDic = data;
}

// Finds the first row that starts beyond the distance and returns the level before it. With the
// default table 900 stops at the row for 2500, key 2, and gives level 1. A distance of exactly 400
// is level 1 as well, because the comparison is strict. Past the last row the result is the last
// level, and an empty table gives -1.
int32_t PPTransform::GetSyncLevel(float sqrDistance) const {
    for (const auto& [key, row] : _syncDistancesDic)
        if (row.sqrDistance > sqrDistance) return key - 1;
    return static_cast<int32_t>(_syncDistancesDic.size()) - 1;
}

float PPTransform::GetSyncIntervalByDistance(float sqrDistance, int32_t& level) const {
    level = GetSyncLevel(sqrDistance);
    for (const auto& [key, row] : _syncDistancesDic)
        if (key == level) return row.syncInterval;
    // A table that breaks the shape: the row at the level's position (clamped); no table: the rest interval.
    if (_syncDistancesDic.empty()) return 1.0f;
    auto pos = std::clamp<int64_t>(level, 0, static_cast<int64_t>(_syncDistancesDic.size()) - 1);
    return _syncDistancesDic[static_cast<size_t>(pos)].second.syncInterval;
}

// The state is taken by value in the public signature (a copy of the current state); the recomputation
// does not go through here.
float PPTransform::GetSyncInterval(net::NetworkConnectionToClient& conn,
                                   PPTransformState state,  // NOLINT(performance-unnecessary-value-param)
                                   float& sqrDistance) {
    // The object and its rest time come from the state passed in, not from this component's own
    // state.
    net::NetworkIdentity* self = state.netId.Get();
    eng::Vector3 objectPos;
    if (self) objectPos = self->transform()->position();
    return IntervalRule(conn.fixedSyncInterval, state.sameValTime > kRestSeconds, self ? &objectPos : nullptr,
                        conn.identity.Get(), sqrDistance);
}

// The order of the tests is the priority: a pinned connection ignores rest and distance, and rest
// ignores distance. sqrDistance is a real distance only in the last case; it is 1 for a pinned
// connection and 0 otherwise. A missing object or player gives a slow 10 seconds.
float PPTransform::IntervalRule(bool pinned, bool atRest, const eng::Vector3* objectPos,
                                const net::NetworkIdentity* player, float& sqrDistance) const {
    if (pinned) {
        sqrDistance = 1;
        return 0.03f;
    }
    sqrDistance = 0;
    if (atRest) return 1.0f;
    if (!objectPos || !player) return 10.0f;
    sqrDistance = (player->transform()->position() - *objectPos).sqrMagnitude();
    return GetSyncIntervalByDistance(sqrDistance);
}

float PPTransform::GetMinSendInterval(net::NetworkConnectionToClient& conn) {
    auto* p = FindParam(&conn);
    // A connection without live parameters reports 10000 seconds, in effect no sending.
    return p ? p->syncInterval : 10000.0f;
}

// Compares with the position at the last check that passed, not with the previous frame, so a slow
// drift adds up until one axis exceeds posError.
bool PPTransform::CheckShouldSendPos() const {
    eng::Vector3 p = _tran->localPosition();
    return std::fabs(p.x - _lastLocalPos.x) > posError || std::fabs(p.y - _lastLocalPos.y) > posError ||
           std::fabs(p.z - _lastLocalPos.z) > posError;
}

bool PPTransform::CheckShouldSendAngle() const {
    eng::Vector3 a = _tran->localEulerAngles();
    return std::fabs(ConvertAngle(a.x - _lastLocalElurAngle.x)) > angleError ||
           std::fabs(ConvertAngle(a.y - _lastLocalElurAngle.y)) > angleError ||
           std::fabs(ConvertAngle(a.z - _lastLocalElurAngle.z)) > angleError;
}

// Brings the difference of two angles into -180 to 180, so crossing zero does not look like a full
// turn: from 359 to 1 the raw difference is -358, which becomes 2. It corrects by one turn only,
// enough for angles within 0 to 360.
float PPTransform::ConvertAngle(float x) {
    if (x > 180) return x - 360;
    if (x < -180) return x + 360;
    return x;
}

void PPTransform::SetLock(bool lock) {
    // Only the step from locked to unlocked asks for new intervals; those on record were worked
    // out before or during the lock, while the object may have moved.
    if (locking.get() && !lock) needUpdateIntervalDuetoLockingChanged = true;
    locking = lock;
}

void PPTransform::SetParentId(uint32_t parentId) {
    _parentId = parentId;
}

void PPTransform::BackToOrigin() {
    _tran->SetParent(_originParent.Get(), true);
    _parentId = 0;
}

void PPTransform::OnStartServer() {
    if (syncPos) _ppTransformState.SetSyncPos();
    if (syncRot) _ppTransformState.SetSyncRot();
    if (syncScale) _ppTransformState.SetSyncScale();
    _lastLocalPos = _localPos = _tran->localPosition();
    _lastLocalElurAngle = _localElurAngle = _tran->localEulerAngles();
    _lastLocalScale = _localScale = _tran->localScale();
    // The random offsets keep objects that start together from re-rating in the same frame. The
    // first timed re-rating falls 1 to 2.2 seconds after the start, later ones 1 to 1.2 seconds
    // apart.
    _lastUpdateIntervalTime = Now() + Uniform(0.0f, 1.0f);
    _updateIntervalTime = 1.0f + Uniform(0.0f, 0.2f);
    _ppTransformState.ConvertPos(_localPos);
    _ppTransformState.ConvertAngle(_localElurAngle);
    _ppTransformState.ConvertScale(_localScale);
    // The object starts as if it had been still for a minute, so its first movement counts as
    // resumed and re-rates the connections at once.
    _ppTransformState.sameValTime = 60;
}

void PPTransform::Update() {
    // A check that returns early for its interval keeps the forced recomputation for the next one.
    if (isServer() && !locking.get() && !ChangeCheck()) return;
    needUpdateIntervalDuetoLockingChanged = false;
}

bool PPTransform::ChangeCheck() {
    const float now = Now();
    if (checkInterval > 0 && now - _lastCheckTime < checkInterval) return false;
    _lastCheckTime = now;
    // Advances on every check, changed or not, and wraps from 65535 to 0. Clients use it to drop
    // states that arrive out of order.
    _ppTransformState.index = static_cast<uint16_t>(_ppTransformState.index + 1);
    bool changed = false, scaleChanged = false;
    PPTransformState& s = _ppTransformState;
    if (syncPos && CheckShouldSendPos()) {
        eng::Vector3 cur = _tran->localPosition();
        _lastLocalPos = cur;
        eng::Vector3 p = Util::SetVector3Keep2Digts(cur);
        s.ConvertPos(p);
        // The comparison uses the truncated value: a move that passes posError but gives the same
        // two decimals is not a change.
        if (!(p == s.lastPos)) {
            s.lastPos = p;
            changed = true;
        }
    }
    if (syncRot && CheckShouldSendAngle()) {
        eng::Vector3 cur = _tran->localEulerAngles();
        _lastLocalElurAngle = cur;
        s.ConvertAngle(cur);
        // Read back after the conversion, so the comparison sees the angle as the state holds it
        // and not the finer input.
        eng::Vector3 a = s.GetAngle();
        if (!(a == s.lastAngle)) {
            s.lastAngle = a;
            changed = true;
        }
    }
    // Scale has no tolerance. Its baseline is refreshed at the end of every completed check,
    // unlike those of position and angle, which move only when their test passes.
    if (syncScale && !(_tran->localScale() == _lastLocalScale)) {
        s.ConvertScale(_tran->localScale());
        eng::Vector3 sc = s.GetScale();
        if (!(sc == s.lastScale)) {
            s.lastScale = sc;
            scaleChanged = true;
        }
    }
    bool resumed = false;
    if (changed || scaleChanged) {
        _movedSinceStart = true;
        // Any check without a change makes sameValTime positive, so movement after even a short
        // pause re-rates right away. Otherwise a rested connection would keep its one-second
        // interval until the next timed re-rating.
        resumed = s.sameValTime > 0;
        s.sameValTime = 0;
    } else {
        s.sameValTime += static_cast<float>(eng::Time::deltaTime());
    }
    net::NetworkIdentity* self = netIdentity();
    if (s.netId.Get() != self) s.netId = self;
    // Re-rating comes before sending, so the new intervals already apply to this pass.
    if (_updateIntervalTime < now - _lastUpdateIntervalTime || resumed ||
        needUpdateIntervalDuetoLockingChanged)
        UpdateSendInterval();
    SendStateToNonOwners();
    _localPos = _tran->localPosition();
    _localElurAngle = _tran->localEulerAngles();
    _lastLocalScale = _localScale = _tran->localScale();
    return true;
}

PPTransformStateSycnParam* PPTransform::FindParam(net::NetworkConnectionToClient* conn) {
    auto it = _connStataParamDic.find(conn);
    // The key is a raw pointer whose address may have been reused. An entry whose connection has
    // died therefore counts as missing, even if the pointer matches.
    if (it == _connStataParamDic.end() || it->second.conn.expired()) return nullptr;
    return &it->second;
}

void PPTransform::RebuildParamEntries() {
    _paramEntries.clear();
    for (auto& [conn, param] : _connStataParamDic) _paramEntries.push_back({conn, &param});
}

void PPTransform::SyncObserverSlots(const net::NetworkIdentity& self) {
    if (ObserverSlotsCurrent(self)) return;
    _observerSlots.clear();
    // An observer without parameters still gets a slot, with a null param. Sending skips it until
    // UpdateSendInterval fills the slot in.
    for (const auto& [id, conn] : self.observers())
        _observerSlots.push_back({id, conn, conn ? FindParam(conn) : nullptr});
    _slotsOwner = &self;
    _slotsVersion = self.observersVersion();
    _slotsValid = true;
}

void PPTransform::UpdateSendInterval() {
    if (!net::NetworkServer::active()) {
        eng::Log::Warning("PPTransform: UpdateSendInterval called while no server is active");
        return;
    }
    _lastUpdateIntervalTime = Now();
    _tmpDeleteList.clear();
    for (const auto& e : _paramEntries) {
        // An entry whose connection object is gone is stale as well (never dereferenced).
        if (e.param->conn.expired() || !e.conn->isReady() || !e.conn->identity)
            _tmpDeleteList.push_back(e.conn);
    }
    // Erasing waits until the loop above is done, because the rebuild replaces the very list it
    // walks. The slots may point at erased parameters, so they are marked invalid before
    // SyncObserverSlots decides whether to reuse them.
    if (!_tmpDeleteList.empty()) {
        for (auto* c : _tmpDeleteList) _connStataParamDic.erase(c);
        RebuildParamEntries();
        _slotsValid = false;
    }
    _tmpDeleteList.clear();
    net::NetworkIdentity* self = netIdentity();
    if (!self) return;
    SyncObserverSlots(*self);
    // What the interval rule needs that is the same for every connection, worked out once.
    const PPTransformState& s = _ppTransformState;
    const bool atRest = s.sameValTime > kRestSeconds;
    // After a second without change the connections move to reliable mode: one full state, then
    // silence until the object moves. The longer interval of a resting object has its own limit,
    // kRestSeconds.
    const bool reliable = s.sameValTime > 1.0f;
    net::NetworkIdentity* stateObject = s.netId.Get();
    eng::Vector3 objectPos;
    if (!atRest && stateObject) objectPos = stateObject->transform()->position();
    for (auto& slot : _observerSlots) {
        net::NetworkConnectionToClient* conn = slot.conn;
        if (!conn || !Eligible(*conn)) continue;
        // A connection without a player object has no distance to rate it by, and the sweep would drop its
        // parameters again: it gets none until it has a player.
        net::NetworkIdentity* player = conn->identity.Get();
        if (!player) continue;
        PPTransformStateSycnParam* p = slot.param;
        if (!p) {
            PPTransformStateSycnParam fresh;
            fresh.conn = conn->weak_from_this();
            // The spawn payload placed the object where it was when this connection got it; once the object
            // has moved, that may be stale, so the connection is owed a full state when the object rests.
            fresh.lastSendReliable = !_movedSinceStart;
            // An entry already stored under this key is overwritten and keeps its row in
            // _paramEntries, so only a new entry adds one.
            auto [it, inserted] = _connStataParamDic.try_emplace(conn);
            it->second = std::move(fresh);
            p = slot.param = &it->second;
            if (inserted) _paramEntries.push_back({conn, p});
        }
        p->syncInterval = IntervalRule(conn->fixedSyncInterval, atRest, stateObject ? &objectPos : nullptr,
                                       player, p->sqrDistance);
        p->isReliable = reliable;
    }
}

// The state is serialised once and the bytes are shared by the connections that follow. Code that
// alters _ppTransformState during a pass must clear _sendBufferValid, or they receive the old
// bytes.
void PPTransform::SendState(net::NetworkConnectionToClient& conn, int channel) {
    if (!_sendBufferValid) {
        _sendBuffer.Reset();
        _sendBuffer.WriteUInt16(net::Messages::Id<PPTransformState>());
        PPTransformFunctionHelper::Serialize(_sendBuffer, _ppTransformState);
        _sendBufferValid = true;
    }
    conn.SendBytes(_sendBuffer.ToSpan(), channel);
}

void PPTransform::ServeConnection(net::NetworkConnectionToClient& conn, PPTransformStateSycnParam& p,
                                  float now, bool& optimised) {
    const float interval = p.syncInterval;
    // The time is recorded below even when nothing is sent, so a connection with nothing to
    // receive also waits out its full interval.
    if (!(interval < now - p.lastSyncTime)) return;
    PPTransformState& s = _ppTransformState;
    p.lastSyncTime = now;
    s.SetCanPredict(interval == 0);
    if (p.isReliable) {
        if (!p.lastSendReliable) {
            // The unreliable messages before it carried only masked parts and may have been lost,
            // so the state that closes a movement carries every part.
            if (s.mask != PPTransformState::kFullMask) {
                s.mask = PPTransformState::kFullMask;
                _sendBufferValid = false;
            }
            SendState(conn, net::Channels::Reliable);
            p.lastSendReliable = true;
        }
    } else {
        // Done once per pass. _lastSendState becomes a copy of the state here, so a second call
        // would compare the state with itself; later connections use the mask worked out for the
        // first.
        if (!optimised) {
            s.Optimze(_lastSendState);
            _lastSendState = s;
            _sendBufferValid = false;
        }
        if (s.mask != 0) {
            SendState(conn, net::Channels::Unreliable);
            // This client may now miss something, so it is owed one full reliable state when the
            // object comes to rest.
            p.lastSendReliable = false;
        }
        optimised = true;
    }
}

void PPTransform::SendStateToNonOwners() {
    if (!net::NetworkServer::active()) {
        eng::Log::Warning("PPTransform: SendStateToNonOwners called while no server is active");
        return;
    }
    net::NetworkIdentity* self = netIdentity();
    if (!self) return;
    SyncObserverSlots(*self);
    const float now = Now();
    bool optimised = false;
    _sendBufferValid = false;
    for (size_t i = 0; i < _observerSlots.size(); ++i) {
        // A copy, because the hook below may cause _observerSlots to be rebuilt while this slot is
        // still in use.
        const ObserverSlot slot = _observerSlots[i];
        net::NetworkConnectionToClient* conn = slot.conn;
        if (!conn || conn->isLocal() || !Eligible(*conn) || !slot.param) continue;
        ServeConnection(*conn, *slot.param, now, optimised);
        if (!TransformStateUpdateAction) continue;
        // Runs for each connection that passes the tests above, whether or not a state was sent to
        // it in this pass.
        TransformStateUpdateAction(*conn);
        if (ObserverSlotsCurrent(*self)) continue;
        // The hook changed the observer set: the rest of the pass walks the live set, from the connection
        // after this one on, as a walk over it would have. The next one is looked up by id after every hook
        // call, which may have removed the connection just visited.
        const auto& observers = self->observers();
        int after = slot.connectionId;
        for (auto it = observers.upper_bound(after); it != observers.end();
             it = observers.upper_bound(after)) {
            after = it->first;
            net::NetworkConnectionToClient* c = it->second;
            if (!c || c->isLocal() || !Eligible(*c)) continue;
            PPTransformStateSycnParam* p = FindParam(c);
            if (!p) continue;
            ServeConnection(*c, *p, now, optimised);
            if (TransformStateUpdateAction) TransformStateUpdateAction(*c);
        }
        // The live walk has covered everyone after this connection; returning to the old slots
        // would call the hook twice for some of them.
        return;
    }
}

void PPTransform::HandleMsg(const PPTransformState& networkState) {
    HandleMsg(networkState, eng::Time::time());
}

bool PPTransform::HandleMsg(const PPTransformState& networkState, double receiveTime) {
    // The spawn payload carries no index, and a rest sends nothing while the server's index runs on: the
    // index only orders states that arrive close together.
    const bool compare = _stateTaken && receiveTime - _lastTakenTime <= kIndexWindowSeconds;
    if (compare && !IsNewerIndex(networkState.index, _ppTransformState.index)) return false;
    _stateTaken = true;
    _lastTakenTime = receiveTime;
    // The whole state is replaced, including the index that the next message is compared with. The
    // targets below take only the parts named in the mask: with just kPosX set, _localPos.x
    // changes and y and z keep their earlier targets.
    _ppTransformState = networkState;
    const uint16_t m = networkState.mask;
    if (syncPos) {
        const eng::Vector3 pos = networkState.GetPos();
        if (m & PPTransformState::kPosX) _localPos.x = pos.x;
        if (m & PPTransformState::kPosY) _localPos.y = pos.y;
        if (m & PPTransformState::kPosZ) _localPos.z = pos.z;
    }
    if (syncRot) {
        const eng::Vector3 angle = networkState.GetAngle();
        if (m & PPTransformState::kAngleX) _localElurAngle.x = angle.x;
        if (m & PPTransformState::kAngleY) _localElurAngle.y = angle.y;
        if (m & PPTransformState::kAngleZ) _localElurAngle.z = angle.z;
    }
    if (syncScale) {
        const eng::Vector3 scale = networkState.GetScale();
        if (m & PPTransformState::kScaleX) _localScale.x = scale.x;
        if (m & PPTransformState::kScaleY) _localScale.y = scale.y;
        if (m & PPTransformState::kScaleZ) _localScale.z = scale.z;
    }
    return true;
}

void PPTransform::OnParentTableChanged(uint32_t, uint32_t) {
    _changeParentFrame = static_cast<int32_t>(eng::Time::frameCount());
}

void PPTransform::FixedUpdate() {
    if (isServer() || locking.get()) return;
    // The targets are local to a parent, so none is applied in the frame in which the parent id
    // changed.
    if (eng::Time::frameCount() == _changeParentFrame) return;
    if (!isClient()) return;
    if (disableInterpol) {
        if (syncPos) _tran->setLocalPosition(_localPos);
        if (syncRot) _tran->setLocalEulerAngles(_localElurAngle);
        if (syncScale) _tran->setLocalScale(_localScale);
        return;
    }
    // Each step covers a share of the remaining gap, so the motion slows as it nears the target:
    // with a step of 0.02 and a ratio of 10, a fifth of the gap. The clamp keeps position and
    // scale from overshooting when the product exceeds 1.
    const float t = static_cast<float>(eng::Time::fixedDeltaTime()) * _lerpRation;
    const float ct = std::clamp(t, 0.0f, 1.0f);
    if (syncPos) {
        eng::Vector3 cur = _tran->localPosition();
        _tran->setLocalPosition(cur + (_localPos - cur) * ct);
    }
    if (syncRot)
        _tran->setLocalRotation(
            eng::Quaternion::Slerp(_tran->localRotation(), eng::Quaternion::Euler(_localElurAngle), t));
    if (syncScale) {
        eng::Vector3 cur = _tran->localScale();
        _tran->setLocalScale(cur + (_localScale - cur) * ct);
    }
}

// One function both writes and reads the payload, so the two sides cannot fall out of step. The
// order of the lines is the wire format; changing it breaks peers that still use the old order.
template <class S>
void PPTransform::SerializeSpawnPayload(S& s) {
    s.Value(disableInterpol);
    s.Value(_localPos);
    s.Value(_localElurAngle);
    s.Value(_localScale);
    s.Value(syncPos);
    s.Value(syncRot);
    s.Value(syncScale);
}

bool PPTransform::OnSerialize(net::NetworkWriter& writer, bool initialState) {
    bool wrote = NetworkBehaviour::OnSerialize(writer, initialState);
    // Only the first serialisation for a client carries the full transform; later ones hold just
    // what the base class writes, and later movement travels as PPTransformState messages.
    if (!initialState) return wrote;
    net::WriteStream s{writer};
    SerializeSpawnPayload(s);
    return true;
}

void PPTransform::OnDeserialize(net::NetworkReader& reader, bool initialState) {
    NetworkBehaviour::OnDeserialize(reader, initialState);
    if (!initialState) return;
    net::ReadStream s{reader};
    SerializeSpawnPayload(s);
    // Forgets the index seen so far, so the first state after a spawn is taken whatever its index.
    _stateTaken = false;
    // Placed at once instead of eased, so a newly spawned object does not glide in from where it
    // was created. The sync flags are not consulted here.
    _tran->setLocalPosition(_localPos);
    _tran->setLocalEulerAngles(_localElurAngle);
    _tran->setLocalScale(_localScale);
}

}  // namespace Framework
