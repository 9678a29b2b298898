/*
 * Lets managed code add and drive the framework's transform and animator through 64-bit ids
 * instead of pointers. An Add call returns the id of the component it made; the later calls take
 * that id, turn it back into a live object through Resolve and act on it at once. Nothing here
 * keeps a component between calls, so an id whose object is gone ends in an exception, not a stale
 * access. The table near the end pairs managed names with these functions, and registering hands
 * it over as one group.
 */
#include "launchers/FrameworkHotfixBindings.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "framework/PPAnimator.h"
#include "framework/PPNetworkManager.h"
#include "framework/PPTransform.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/ManagedException.h"

namespace {

// Id 0 skips the look-up. An id that finds nothing and one that finds an object of another type
// both end as a null pointer, since dynamic_cast of null is null, so callers get one error for all
// three cases and can use the reference unchecked.
template <class T>
T& Resolve(int64_t id, const char* what) {
    auto* object = id == 0 ? nullptr : dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
    if (object == nullptr) throw hotfix::NullReferenceError(std::string(what) + " is null or destroyed");
    return *object;
}

// The id returned is the new component's, not the game object's: passing the game object's own id
// to TransformGetPosError fails the cast in Resolve and throws.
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

int64_t AnimatorAdd(int64_t gameObject) {
    return hotfix::EngineObjectId(Resolve<eng::GameObject>(gameObject, "go").AddComponent<PP::PPAnimator>());
}
// A managed callback that fails (or outlived its game) is logged with the name; the animator goes on.
void AnimatorRegisterAnim(int64_t id, const std::string& name, const hotfix::ManagedDelegate& cb) {
    auto& animator = Resolve<PP::PPAnimator>(id, "the animator");
    // Tested after the id, so a bad id throws even without a callback, while an empty callback on
    // a live animator registers nothing.
    if (!cb) return;
    // The lambda holds its own copies of the delegate's parts and of the name because it runs long
    // after this call has returned.
    animator.RegisterAnim(name, [call = cb.As<void(std::string)>(), target = cb.Object(),
                                 registered = name](const std::string& played) {
        const std::string which = "PPAnimator callback of " + registered;
        if (!target) {
            eng::Log::Warning(which + " belongs to a destroyed game; not run");
            return;
        }
        try {
            call(played);
        } catch (const std::exception& e) {
            eng::Log::Error(which + " failed: " + e.what());
        }
    });
}
void AnimatorPlayAnim(int64_t id, const std::string& name, int32_t layer) {
    Resolve<PP::PPAnimator>(id, "the animator").PlayAnim(name, layer);
}
void AnimatorResetAnim(int64_t id) {
    Resolve<PP::PPAnimator>(id, "the animator").ResetAnim();
}
// Selectors 0 and 1 read the current state, 2 and 3 the last one, with the even number for
// curAnimID and the odd for layer1AnimID; 4 or -1 throws. The reference points into the animator's
// own state, so callers use it at once and don't keep it.
const std::optional<std::string>& AnimatorName(int64_t id, int32_t which) {
    auto& animator = Resolve<PP::PPAnimator>(id, "the animator");
    switch (which) {
        case 0:
            return animator.animState.curAnimID;
        case 1:
            return animator.animState.layer1AnimID;
        case 2:
            return animator.lastAnimState.curAnimID;
        case 3:
            return animator.lastAnimState.layer1AnimID;
        default:
            throw std::out_of_range("no animation name " + std::to_string(which));
    }
}
bool AnimatorHasName(int64_t id, int32_t which) {
    return AnimatorName(id, which).has_value();
}
// An absent name and an empty one both come out as an empty string here; AnimatorHasName tells
// them apart.
std::string AnimatorGetName(int64_t id, int32_t which) {
    return AnimatorName(id, which).value_or(std::string());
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
    {"PP.PPAnimator::INTERNAL_Add", hotfix::IcallMainThread<&AnimatorAdd>()},
    {"PP.PPAnimator::INTERNAL_RegisterAnim", hotfix::IcallMainThread<&AnimatorRegisterAnim>()},
    {"PP.PPAnimator::INTERNAL_PlayAnim", hotfix::IcallMainThread<&AnimatorPlayAnim>()},
    {"PP.PPAnimator::INTERNAL_ResetAnim", hotfix::IcallMainThread<&AnimatorResetAnim>()},
    {"PP.PPAnimator::INTERNAL_HasName", hotfix::IcallMainThread<&AnimatorHasName>()},
    {"PP.PPAnimator::INTERNAL_GetName", hotfix::IcallMainThread<&AnimatorGetName>()},
};

}  // namespace

void RegisterFrameworkHotfixBindings() {
    hotfix::BindingTable::AddGroup("Framework", kFrameworkCalls);
}
