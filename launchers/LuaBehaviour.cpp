#include "launchers/LuaBehaviour.h"

#include "launchers/LuaNetworkValues.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaFunction.h"
#include "platform/lua/LuaState.h"

void LuaBehaviour::Awake() {
    CallEvent(".Awake");
}
void LuaBehaviour::Start() {
    CallEvent(".Start");
}
void LuaBehaviour::OnEnable() {
    CallEvent(".OnEnable");
}
void LuaBehaviour::OnDisable() {
    CallEvent(".OnDisable");
}
void LuaBehaviour::OnDestroy() {
    CallEvent(".OnDestroy");
}

void LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return;
    auto fn = state->GetFunction(funcName, false);
    if (fn && fn->GetReference() > 0) fn->Call(obj);
}

void LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkReader& reader,
                                bool initialState) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return;
    auto fn = state->GetFunction(funcName, true);
    if (!fn || fn->GetReference() <= 0) return;
    Kor::KorMGSDK::LentReader lent(reader);
    fn->Call(obj, lent.lua(), initialState);
}

bool LuaBehaviour::CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkWriter& writer,
                                bool initialState) {
    luab::LuaState* state = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
    if (!state) return false;
    auto fn = state->GetFunction(funcName, true);
    if (!fn || fn->GetReference() <= 0) return false;
    Kor::KorMGSDK::LentWriter lent(writer);
    return fn->Invoke<bool>(obj, lent.lua(), initialState);
}
