// NetworkSceneObjPosSync: in a host that has loaded both variants of a network scene, the copy of an object
// in the client variant follows the copy in the server variant: every frame, after all updates, each
// transform of its hierarchy takes the local placement of the transform at the same depth-first position
// in the server copy (over the common length when the two hierarchies differ). Copies are matched by
// `assetId`; the server copy must be created first. Not networked. Main thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/Transform.h"

namespace Framework {

class NetworkSceneObjPosSync : public eng::Component {
  public:
    NetworkSceneObjPosSync() = default;
    NetworkSceneObjPosSync(std::string assetId_, bool isServer_)
        : assetId(std::move(assetId_)), isServer(isServer_) {}

    std::string assetId;
    bool isServer = false;

    // Filled at creation; an element whose transform has been destroyed since is empty and skipped.
    const std::vector<eng::Handle<eng::Transform>>& allTransform() const { return _allTransform; }
    // The registered server copies by asset id (an entry stays, empty, when its copy is destroyed).
    static std::unordered_map<std::string, eng::Handle<NetworkSceneObjPosSync>>& networkSceneObjDic();
    NetworkSceneObjPosSync* serverObj() const { return _serverObj.Get(); }

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

  private:
    std::vector<eng::Handle<eng::Transform>> _allTransform;
    eng::Handle<NetworkSceneObjPosSync> _serverObj;
};

}  // namespace Framework
