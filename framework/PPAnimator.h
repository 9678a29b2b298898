// PPAnimator: keeps the names of the animations an object plays in step between the server and its clients.
//
// Server: PlayAnim(name, layer) changes the base-layer (layer 0) or layer-1 name (any other layer) and marks
// every connection that has transform parameters on this object's PPTransform as owing the change; the send
// pass gives each such ready, authenticated remote observer an AnimState over the reliable channel once more
// than its distance interval has passed since the component's last send to any connection (one shared
// `lastAnimUpdateTime`). Client: RegisterAnim installs a callback per animation name; each AnimState runs
// the callbacks of the names that changed. The names of the spawn payload count as the first state: when
// the client starts the object (after the payload is read and the spawn function has registered its
// callbacks), they run, so a late joiner shows what the server plays before the next change. The component
// drives no animation system itself. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "framework/AnimState.h"
#include "framework/PPTransform.h"
#include "platform/net/NetworkBehaviour.h"

namespace PP {

class PPAnimator : public net::NetworkBehaviour {
  public:
    using AnimHandler = std::function<void(const std::string&)>;

    PPAnimator() { AnimState::Register(); }

    AnimState animState;
    AnimState lastAnimState;
    std::unordered_map<std::string, std::shared_ptr<AnimHandler>> animHandlerDic;
    std::unordered_map<net::NetworkConnectionToClient*, bool> stateChangeDic;
    Framework::PPTransform* targetPPTrans = nullptr;
    float lastAnimUpdateTime = 0;

    void RegisterAnim(const std::string& animName, AnimHandler handler);
    void PlayAnim(const std::string& animName, int32_t layer);
    void ResetAnim();
    void HandleAnimStateChange(const AnimState& newState);

    void Awake() override;
    void Update() override;
    void OnStartServer() override;
    void OnStartClient() override;
    bool OnSerialize(net::NetworkWriter& writer, bool initialState) override;
    void OnDeserialize(net::NetworkReader& reader, bool initialState) override;

  private:
    void SendPass();

    // The spawn payload's names have been read and not yet run.
    bool _spawnNamesPending = false;
};

}  // namespace PP
