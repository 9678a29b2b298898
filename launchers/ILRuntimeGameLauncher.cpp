#include "launchers/ILRuntimeGameLauncher.h"

#include "sdk/KorLogger.h"

namespace Kor::KorMGSDK {

// In progress: the domain-backed implementation replaces this file.
std::shared_ptr<IGameLauncher> ILRuntimeGameLauncher::Instance() { return std::make_shared<ILRuntimeGameLauncher>(); }

void ILRuntimeGameLauncher::LoadGame(const LoadGameModel& model, eng::GameObject*) {
    KorLogger::ErrorFormat(kTag, "LoadGame MgId = {0}: hot-fix games are not available in this build", model.MgId());
}

void ILRuntimeGameLauncher::DestroyGame(const DestroyGameModel&) { KorLogger::Debug(kTag, "DestroyGame"); }

}  // namespace Kor::KorMGSDK
