/*
 * Routes each load and destroy to one launcher and keeps at most one game recorded as loaded. A
 * load releases the recorded game, picks the launcher for the new one and then runs it; a destroy
 * clears the record and runs the current launcher. Both go through CallLauncher, which lists the
 * running calls, so that a launcher replaced from inside its own call is released only once its
 * last call has returned.
 */
#include "launchers/GameLauncherImpl.h"

#include <algorithm>
#include <exception>
#include <string>

#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Log.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/UnityFrameworkType.h"

namespace Kor::KorMGSDK {

void RegisterGameLauncher() {
    KorMGSDK::SetGameLauncherFactory([] { return std::make_shared<GameLauncherImpl>(); });
}

// Starting with a launcher means that a destroy before any load has an object to go to.
GameLauncherImpl::GameLauncherImpl() : mGameLauncher(ToLuaGameLauncher::Instance()) {}

void GameLauncherImpl::LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1} UnityFrameworkType = {2}", model.MgId(),
                           model.GamePath(), model.UnityFrameworkType());
    const int32_t type = model.UnityFrameworkType();
    // Checked before anything changes, so an unsupported type leaves the current game and its
    // launcher as they were.
    if (type != UnityFrameworkType::kTypeILRuntime && type != UnityFrameworkType::kTypeTolua) {
        KorLogger::ErrorFormat(kTag, "LoadGame not support UnityFrameworkType = {0}", type);
        return;
    }
    if (mLoadedGame) {
        eng::Log::FlushRepeats(true);
        KorLogger::WarnFormat(
            kTag, "LoadGame releases the game MgId = {0} GamePath = {1}, loaded without a destroy",
            mLoadedGame->MgId(), mLoadedGame->GamePath());
        ReleaseLoadedGame();
    }
    mGameLauncher = type == UnityFrameworkType::kTypeILRuntime ? ILRuntimeGameLauncher::Instance()
                                                               : ToLuaGameLauncher::Instance();
    // Recorded before the launcher runs, so that a load made from inside this one finds this game
    // and releases it, and a load that throws stays recorded.
    mLoadedGame = model;
    // Held for the call, in case the launcher is replaced while it loads.
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    CallLauncher(launcher, [&] { launcher->LoadGame(model, gameObject); });
}

void GameLauncherImpl::DestroyGame(const DestroyGameModel& model) {
    // The counts of lines the game repeated go out before its destroy, not after it.
    eng::Log::FlushRepeats(true);
    KorLogger::DebugFormat(kTag, "DestroyGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
    // Cleared before the call, so a load made during the destroy does not release the same game
    // again. The launcher itself stays current.
    mLoadedGame.reset();
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    CallLauncher(launcher, [&] { launcher->DestroyGame(model); });
}

bool GameLauncherImpl::InCall(const IGameLauncher* launcher) const {
    return std::find(mInCall.begin(), mInCall.end(), launcher) != mInCall.end();
}

template <class Call>
void GameLauncherImpl::CallLauncher(const std::shared_ptr<IGameLauncher>& launcher, Call&& call) {
    // The list holds plain pointers; the caller's shared pointer keeps the launcher alive until
    // the entry is gone.
    mInCall.push_back(launcher.get());
    // Also when the call throws: the entry goes, and a release that waited for it runs.
    struct Done {
        GameLauncherImpl& self;
        const IGameLauncher* launcher;
        ~Done() {
            auto& v = self.mInCall;
            v.erase(std::find(v.begin(), v.end(), launcher));
            // An outer call on the same launcher is still running. If LoadGame on A leads to
            // DestroyGame on A, the list is A, A; the inner return leaves one A, and the release
            // waits for the outer return.
            if (self.InCall(launcher)) return;
            for (size_t i = 0; i < self.mToRelease.size(); ++i) {
                if (self.mToRelease[i].first.get() != launcher) continue;
                // Taken out of the list before the release, because the released game's code may
                // load again and change mToRelease. The loop ends afterwards for the same reason.
                auto [waiting, model] = std::move(self.mToRelease[i]);
                self.mToRelease.erase(self.mToRelease.begin() + static_cast<std::ptrdiff_t>(i));
                self.Release(waiting, model);
                return;
            }
        }
    } done{*this, launcher.get()};
    call();
}

// Needs a recorded game. It can leave mGameLauncher null, so the caller must assign the next
// launcher straight afterwards.
void GameLauncherImpl::ReleaseLoadedGame() {
    // Copied out before the reset below, which destroys the values it reads.
    DestroyGameModel model(mLoadedGame->MgId(), mLoadedGame->UnityFrameworkType(), mLoadedGame->GamePath());
    mLoadedGame.reset();
    std::shared_ptr<IGameLauncher> launcher = std::move(mGameLauncher);
    if (!launcher) return;
    if (InCall(launcher.get())) {
        mToRelease.emplace_back(std::move(launcher), std::move(model));
        return;
    }
    Release(launcher, model);
}

void GameLauncherImpl::Release(const std::shared_ptr<IGameLauncher>& launcher,
                               const DestroyGameModel& model) {
    // The release belongs to the next game's load, which must go on whatever the released game does.
    try {
        // This also runs from the destructor in CallLauncher, where an escaping exception would
        // terminate the program; hence the catch of everything below.
        launcher->ReleaseGame(model);
    } catch (const std::exception& e) {
        KorLogger::ErrorFormat(kTag, "LoadGame releasing the game MgId = {0} GamePath = {1} failed: {2}",
                               model.MgId(), model.GamePath(), std::string(e.what()));
    } catch (...) {
        KorLogger::ErrorFormat(kTag, "LoadGame releasing the game MgId = {0} GamePath = {1} failed",
                               model.MgId(), model.GamePath());
    }
}

}  // namespace Kor::KorMGSDK
