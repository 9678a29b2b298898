/*
 * Turns component events into Lua calls by name: an event method passes its index to CallEvent,
 * which takes the full name from a small cache and hands it to CallFunction. The network overloads
 * bypass the cache and wrap the caller's reader or writer for the length of the call. The Lua
 * state is fetched anew for each call and not stored.
 */
#include "launchers/LuaBehaviour.h"

#include "launchers/LuaNetworkValues.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaFunction.h"
#include "platform/lua/LuaState.h"

void LuaBehaviour::Awake() {
    CallEvent(kAwake);
}
void LuaBehaviour::Start() {
    CallEvent(kStart);
}
void LuaBehaviour::OnEnable() {
    CallEvent(kOnEnable);
}
void LuaBehaviour::OnDisable() {
    CallEvent(kOnDisable);
}
void LuaBehaviour::OnDestroy() {
    CallEvent(kOnDestroy);
}

void LuaBehaviour::CallEvent(Event event) {
    // Indexed by Event, so the order must match the enum.
    static constexpr const char* kSuffixes[kEventCount] = {".Awake", ".Start", ".OnEnable", ".OnDisable",
                                                           ".OnDestroy"};
    // An empty entry means not built yet. With luaname "Door" the first Awake stores "Door.Awake";
    // changing it to "Gate" clears all the names, and each is rebuilt when its event next fires.
    if (luaname != namesFor_ || names_[event].empty()) {
        if (luaname != namesFor_) {
            namesFor_ = luaname;
            for (auto& n : names_) n.clear();
        }
        names_[event] = luaname + kSuffixes[event];
    }
    CallFunction(names_[event], gameObject());
}

// The function is called where the lookup leaves it, without a handle (a registry reference) of its own:
// these run on every event and every state read.
void LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return;
    state->CallFunctionByName(funcName, false, obj);
}

void LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkReader& reader,
                                bool initialState) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return;
    // The destructor cuts Lua off from the reader even when the call throws.
    Kor::KorMGSDK::LentReader lent(reader);
    state->CallFunctionByName(funcName, true, obj, lent.lua(), initialState);
}

bool LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkWriter& writer,
                                bool initialState) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return false;
    Kor::KorMGSDK::LentWriter lent(writer);
    // The result is computed before lent is destroyed, so the writer stays usable throughout the
    // call.
    return state->InvokeFunctionByName<bool>(funcName, true, obj, lent.lua(), initialState).value_or(false);
}
