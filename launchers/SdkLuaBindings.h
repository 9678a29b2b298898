// Registers the SDK's classes with a Lua state, under their namespace paths:
//   Kor.KorMGSDK.KorMGSDK   the static facade (login(cb), mgLog(json, cb), setOnPauseGame(fn), ...)
//   Kor.KorMGSDK.KorLogger  Debug(tag, msg), DebugFormat(tag, format, ...), setLogLevel(level), ...
//   Kor.KorMGSDK.FSMCommon, FSMCommonState, RetCode, UnityFrameworkType, KorMGSDKVersion; Kor.KorCPP.Version
//   LuaBehaviour (component "LuaBehaviour": luaname; LuaBehaviour.CallFunction(name, go))
//   the multiplayer framework and the networking package (FrameworkLuaBindings.h)
// (the engine wrappers, LuaConst and the byte buffer come from LuaBinder)
// Texts passed as nil arrive as absent texts; numbers are taken in their text form; a table where a text is
// expected is a Lua error of the caller.
#pragma once

namespace luab {
class LuaState;
}

namespace Kor::KorMGSDK {

void BindSdkToLua(luab::LuaState& state);

}  // namespace Kor::KorMGSDK
