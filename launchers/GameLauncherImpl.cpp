#include "launchers/GameLauncherImpl.h"

#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ToLuaGameLauncher.h"
#include "sdk/KorLogger.h"
#include "sdk/UnityFrameworkType.h"

namespace Kor::KorMGSDK {

std::shared_ptr<IGameLauncher> CreateGameLauncherImpl() {
    return std::make_shared<GameLauncherImpl>();
}

GameLauncherImpl::GameLauncherImpl() : mGameLauncher(ToLuaGameLauncher::Instance()) {}

void GameLauncherImpl::LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1} UnityFrameworkType = {2}", model.MgId(),
                           model.GamePath(), model.UnityFrameworkType());
    switch (model.UnityFrameworkType()) {
        case UnityFrameworkType::kTypeILRuntime:
            mGameLauncher = ILRuntimeGameLauncher::Instance();
            break;
        case UnityFrameworkType::kTypeTolua:
            mGameLauncher = ToLuaGameLauncher::Instance();
            break;
        default:
            KorLogger::ErrorFormat(kTag, "LoadGame not support UnityFrameworkType = {0}",
                                   model.UnityFrameworkType());
            return;
    }
    // Held for the call, in case the launcher is replaced while it loads.
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    launcher->LoadGame(model, gameObject);
}

void GameLauncherImpl::DestroyGame(const DestroyGameModel& model) {
    KorLogger::DebugFormat(kTag, "DestroyGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    launcher->DestroyGame(model);
}

}  // namespace Kor::KorMGSDK
