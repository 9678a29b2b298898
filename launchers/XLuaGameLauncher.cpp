/*
 * Both launchers write one log line on load and one on destroy. They create no Lua state, ignore
 * the scene object and keep nothing between calls, so the calls need no particular order.
 */
#include "launchers/XLuaGameLauncher.h"

#include "sdk/KorLogger.h"

namespace Kor::KorMGSDK {

void XLuaGameLauncher::LoadGame(const LoadGameModel& model, eng::GameObject*) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
}

void XLuaGameLauncher::DestroyGame(const DestroyGameModel&) {
    KorLogger::Debug(kTag, "DestroyGame");
}

void ULuaGameLauncher::LoadGame(const LoadGameModel& model, eng::GameObject*) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
}

void ULuaGameLauncher::DestroyGame(const DestroyGameModel&) {
    KorLogger::Debug(kTag, "DestroyGame");
}

}  // namespace Kor::KorMGSDK
