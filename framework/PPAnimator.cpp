#include "framework/PPAnimator.h"

#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace PP {

void PPAnimator::Awake() {
    targetPPTrans = GetComponent<Framework::PPTransform>();
}

void PPAnimator::OnStartServer() {
    animState.identity = netIdentity();
}

void PPAnimator::OnStartClient() {
    if (!_spawnNamesPending) return;
    _spawnNamesPending = false;
    HandleAnimStateChange(animState);
}

void PPAnimator::RegisterAnim(const std::string& animName, AnimHandler handler) {
    if (!handler) return;
    // Shared ownership lets HandleAnimStateChange keep a running handler alive while that handler
    // registers a new one under the same name.
    animHandlerDic[animName] = std::make_shared<AnimHandler>(std::move(handler));
}

void PPAnimator::PlayAnim(const std::string& animName, int32_t layer) {
    if (!net::NetworkServer::active()) {
        eng::Log::Warning("PPAnimator: PlayAnim called while no server is active");
        return;
    }
    if (layer == 0 && animState.curAnimID == animName) return;
    if (layer == 1 && animState.layer1AnimID == animName) return;
    if (layer == 0)
        animState.curAnimID = animName;
    else
        animState.layer1AnimID = animName;
    if (targetPPTrans)
        for (const auto& [conn, param] : targetPPTrans->ConnStateParamDic()) stateChangeDic[conn] = true;
    // Observers that have no parameters yet owe the change too, for when they get them.
    if (net::NetworkIdentity* self = netIdentity())
        for (const auto& [id, conn] : self->observers())
            if (conn) stateChangeDic[conn] = true;
    if (net::NetworkClient::active()) HandleAnimStateChange(animState);
}

void PPAnimator::ResetAnim() {
    if (!net::NetworkServer::active()) {
        eng::Log::Warning("PPAnimator: ResetAnim called while no server is active");
        return;
    }
    PlayAnim("Empty", 1);
}

void PPAnimator::HandleAnimStateChange(const AnimState& newState) {
    if (!net::NetworkClient::active()) {
        eng::Log::Warning("PPAnimator: HandleAnimStateChange called while no client is active");
        return;
    }
    if (newState.curAnimID != lastAnimState.curAnimID && newState.curAnimID) {
        auto it = animHandlerDic.find(*newState.curAnimID);
        if (it != animHandlerDic.end() && it->second && *it->second) {
            auto h = it->second;  // the callback may replace itself
            (*h)(*newState.curAnimID);
        }
    }
    if (newState.layer1AnimID != lastAnimState.layer1AnimID && newState.layer1AnimID) {
        auto it = animHandlerDic.find(*newState.layer1AnimID);
        if (it != animHandlerDic.end() && it->second && *it->second) {
            auto h = it->second;
            (*h)(*newState.layer1AnimID);
        } else {
            eng::Log::Error("Can not find action " + *newState.layer1AnimID);
        }
    }
    // Names are recorded even when no handler was found, so a further message with the same
    // layer-1 name does not log the error again.
    lastAnimState = newState;
}

void PPAnimator::Update() {
    if (isServer() && net::NetworkServer::active()) SendPass();
}

void PPAnimator::SendPass() {
    net::NetworkIdentity* self = netIdentity();
    if (!self || !targetPPTrans) return;
    const auto& params = targetPPTrans->ConnStateParamDic();
    for (const auto& [id, conn] : self->observers()) {
        if (!conn || conn->isLocal() || !conn->isReady() || !conn->isAuthenticated()) continue;
        auto flag = stateChangeDic.try_emplace(conn, false).first;
        if (!flag->second) continue;
        auto p = params.find(conn);
        // No transform parameters yet (the connection has no player yet): the change waits for them.
        if (p == params.end() || p->second.conn.expired()) continue;
        float interval = targetPPTrans->GetSyncIntervalByDistance(p->second.sqrDistance);
        float now = static_cast<float>(eng::Time::time());
        if (now - lastAnimUpdateTime > interval) {
            flag->second = false;
            lastAnimUpdateTime = now;
            conn->Send(animState, net::Channels::Reliable);
        }
    }
}

bool PPAnimator::OnSerialize(net::NetworkWriter& writer, bool initialState) {
    bool wrote = NetworkBehaviour::OnSerialize(writer, initialState);
    if (!initialState) return wrote;
    // OnDeserialize must read in this same order, which differs from the AnimState message, where
    // the id comes first.
    writer.WriteString(animState.curAnimID);
    writer.WriteString(animState.layer1AnimID);
    writer.WriteUInt32(Framework::PPTransformFunctionHelper::IdentityNetId(animState.identity, "PPAnimator"));
    return true;
}

void PPAnimator::OnDeserialize(net::NetworkReader& reader, bool initialState) {
    NetworkBehaviour::OnDeserialize(reader, initialState);
    if (!initialState) return;
    animState.curAnimID = reader.ReadString();
    animState.layer1AnimID = reader.ReadString();
    animState.identity = Framework::PPTransformFunctionHelper::ResolveIdentity(reader.ReadUInt32());
    _spawnNamesPending = true;
}

}  // namespace PP
