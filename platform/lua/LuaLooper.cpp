/*
 * Forwards engine callbacks to global Lua functions of one state. Each goes through Hook, which
 * looks the state up afresh and logs exceptions instead of letting them reach the engine. Update
 * also steps the coroutines, after its hook and only in a started state.
 */
#include "platform/lua/LuaLooper.h"

#include "platform/engine/Log.h"
#include "platform/engine/Time.h"

namespace luab {

void LuaLooper::SetLuaState(LuaState* state) {
    core_ = state ? state->core() : nullptr;
}

LuaState* LuaLooper::luaState() const {
    return core_ ? core_->owner() : nullptr;
}

void LuaLooper::Destroy() {
    core_.reset();
}

template <class... A>
void LuaLooper::Hook(const char* name, const A&... args) {
    LuaState* state = luaState();
    if (!state) return;
    try {
        state->CallGlobal(name, args...);
    } catch (const std::exception& e) {
        eng::Log::Error(std::string("LuaLooper ") + name + ": " + e.what());
    }
}

void LuaLooper::Update() {
    Hook("UpdateBeat", eng::Time::deltaTime(), eng::Time::deltaTime());
    // Fetched again because a script run by UpdateBeat may have disposed the state.
    LuaState* state = luaState();
    if (!state || !state->started()) return;
    try {
        state->StepCoroutines();
    } catch (const std::exception& e) {
        eng::Log::Error(std::string("LuaLooper coroutines: ") + e.what());
    }
}

void LuaLooper::LateUpdate() {
    Hook("LateUpdateBeat");
}

void LuaLooper::FixedUpdate() {
    Hook("FixedUpdateBeat", eng::Time::fixedDeltaTime());
}

void LuaLooper::OnDestroy() {
    Destroy();
}

}  // namespace luab
