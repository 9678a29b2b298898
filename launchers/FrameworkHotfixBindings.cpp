#include "launchers/FrameworkHotfixBindings.h"

#include <string>

#include "framework/PPNetworkManager.h"
#include "framework/PPTransform.h"
#include "platform/engine/GameObject.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/ManagedException.h"

namespace {

template <class T>
T& Resolve(int64_t id, const char* what) {
    auto* object = id == 0 ? nullptr : dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
    if (object == nullptr) throw hotfix::NullReferenceError(std::string(what) + " is null or destroyed");
    return *object;
}

int64_t TransformAdd(int64_t gameObject) {
    return hotfix::EngineObjectId(
        Resolve<eng::GameObject>(gameObject, "go").AddComponent<Framework::PPTransform>());
}
float TransformGetPosError(int64_t id) {
    return Resolve<Framework::PPTransform>(id, "the transform").posError;
}
void TransformSetPosError(int64_t id, float value) {
    Resolve<Framework::PPTransform>(id, "the transform").posError = value;
}

void RegisterClientMessages() {
    PPNetworkManager::RegisterClientMessages();
}

const hotfix::InternalCall kFrameworkCalls[] = {
    {"Framework.PPTransform::INTERNAL_RegisterClientHandlers",
     hotfix::IcallMainThread<&RegisterClientMessages>()},
    {"Framework.PPTransform::INTERNAL_Add", hotfix::IcallMainThread<&TransformAdd>()},
    {"Framework.PPTransform::INTERNAL_GetPosError", hotfix::IcallMainThread<&TransformGetPosError>()},
    {"Framework.PPTransform::INTERNAL_SetPosError", hotfix::IcallMainThread<&TransformSetPosError>()},
};

}  // namespace

void RegisterFrameworkHotfixBindings() {
    hotfix::BindingTable::AddGroup("Framework", kFrameworkCalls);
}
