/*
 * Routes load and destroy calls to one current launcher, which a supported load replaces and a
 * later destroy reuses.
 */
#include "launchers/GameLauncherImpl.h"

#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ToLuaGameLauncher.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/UnityFrameworkType.h"

namespace Kor::KorMGSDK {

void RegisterGameLauncher() {
    KorMGSDK::SetGameLauncherFactory([] { return std::make_shared<GameLauncherImpl>(); });
}

// Starting with a launcher means mGameLauncher is not null, so a destroy before any load has a
// target.
GameLauncherImpl::GameLauncherImpl() : mGameLauncher(ToLuaGameLauncher::Instance()) {}

void GameLauncherImpl::LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1} UnityFrameworkType = {2}", model.MgId(),
                           model.GamePath(), model.UnityFrameworkType());
    const int32_t type = model.UnityFrameworkType();
    // Checked before any member changes, so a refused load leaves the current launcher and game as
    // they were.
    if (type != UnityFrameworkType::kTypeILRuntime && type != UnityFrameworkType::kTypeTolua) {
        KorLogger::ErrorFormat(kTag, "LoadGame not support UnityFrameworkType = {0}", type);
        return;
    }
    if (mLoadedGame)
        KorLogger::WarnFormat(
            kTag, "LoadGame releases the game MgId = {0} GamePath = {1}, loaded without a destroy",
            mLoadedGame->MgId(), mLoadedGame->GamePath());
    mGameLauncher = type == UnityFrameworkType::kTypeILRuntime ? ILRuntimeGameLauncher::Instance()
                                                               : ToLuaGameLauncher::Instance();
    // Recorded before the load runs, so a load that throws still counts for the next warning.
    mLoadedGame = model;
    // Held for the call, in case the launcher is replaced while it loads.
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    launcher->LoadGame(model, gameObject);
}

void GameLauncherImpl::DestroyGame(const DestroyGameModel& model) {
    KorLogger::DebugFormat(kTag, "DestroyGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
    // Cleared before the call, so the next load does not warn even if this destroy throws.
    mLoadedGame.reset();
    // Keeps the launcher alive should its DestroyGame lead to a load that replaces mGameLauncher.
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    launcher->DestroyGame(model);
}

}  // namespace Kor::KorMGSDK
