/*
 * Mirrors a server-side object onto its client-side twin within one process. Both copies cache
 * their transforms in Awake; the server copy then publishes itself in a shared table, and the
 * client copy looks it up there once. A client copy that wakes first keeps an empty handle and
 * stays unsynchronised, because LateUpdate does not repeat the look-up.
 */
#include "framework/NetworkSceneObjPosSync.h"

#include <algorithm>

#include "platform/engine/GameObject.h"

namespace Framework {

std::unordered_map<std::string, eng::Handle<NetworkSceneObjPosSync>>&
NetworkSceneObjPosSync::networkSceneObjDic() {
    // The map is never freed, so a component destroyed during process exit can still reach it.
    static auto* dic = new std::unordered_map<std::string, eng::Handle<NetworkSceneObjPosSync>>();
    return *dic;
}

void NetworkSceneObjPosSync::Awake() {
    _allTransform.clear();
    for (eng::Transform* t : gameObject()->GetComponentsInChildren<eng::Transform>(true))
        _allTransform.emplace_back(t);
    if (isServer) {
        networkSceneObjDic()[assetId] = this;
    } else {
        auto it = networkSceneObjDic().find(assetId);
        _serverObj = it != networkSceneObjDic().end() ? it->second : eng::Handle<NetworkSceneObjPosSync>();
    }
}

void NetworkSceneObjPosSync::LateUpdate() {
    if (isServer) return;
    NetworkSceneObjPosSync* server = _serverObj.Get();
    if (!server) return;
    const auto& from = server->_allTransform;
    size_t n = std::min(from.size(), _allTransform.size());
    for (size_t i = 0; i < n; ++i) {
        eng::Transform* dst = _allTransform[i].Get();
        eng::Transform* src = from[i].Get();
        // Skipping the pair, rather than compacting the lists, keeps later indices matched.
        if (!dst || !src) continue;
        dst->setLocalPosition(src->localPosition());
        dst->setLocalRotation(src->localRotation());
        dst->setLocalScale(src->localScale());
    }
}

void NetworkSceneObjPosSync::OnDestroy() {
    if (!isServer) return;
    networkSceneObjDic()[assetId] = eng::Handle<NetworkSceneObjPosSync>();
}

}  // namespace Framework
