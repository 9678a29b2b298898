#include "framework/PPAnimator.h"

#include <algorithm>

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

void PPAnimator::RegisterAnim(const std::string& animName, AnimHandler handler) {
    if (!handler) return;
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
    // Every remote observer owes the change, also one the transform has no parameters for yet (a connection
    // that joined within the last second): its spawn carried the old names, and nothing else would send it
    // the new ones.
    if (net::NetworkIdentity* self = netIdentity())
        for (const auto& [id, conn] : self->observers())
            if (conn && !conn->isLocal()) stateChangeDic[conn] = true;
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
    lastAnimState = newState;
}

void PPAnimator::Update() {
    if (isServer() && net::NetworkServer::active()) SendPass();
}

void PPAnimator::SendPass() {
    net::NetworkIdentity* self = netIdentity();
    if (!self || !targetPPTrans) return;
    const auto& params = targetPPTrans->ConnStateParamDic();
    // Flags of connections that no longer observe the object (their pointers may be reused) are dropped.
    if (stateChangeDic.size() > self->observers().size())
        std::erase_if(stateChangeDic, [&](const auto& entry) {
            return std::none_of(self->observers().begin(), self->observers().end(),
                                [&](const auto& o) { return o.second == entry.first; });
        });
    for (const auto& [id, conn] : self->observers()) {
        if (!conn || conn->isLocal() || !conn->isReady || !conn->isAuthenticated) continue;
        auto flag = stateChangeDic.try_emplace(conn, false).first;
        if (!flag->second) continue;
        // A connection the transform has no parameters for yet keeps owing the change until it has some.
        auto p = params.find(conn);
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
}

}  // namespace PP
