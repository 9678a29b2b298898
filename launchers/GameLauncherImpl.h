// The launcher dispatcher: picks the real launcher by the game's framework type (1 Lua, 4 hot-fix assembly)
// and remembers it, so that the later destroy reaches the launcher that loaded the game. Any other type is
// logged as an error and ignored. Failures inside a real launcher pass to the caller; a launcher that failed
// while loading is still the remembered one. Main thread only.
//
// A load while the remembered launcher still holds a game (loaded, no destroy since) first releases that game
// through its launcher, whatever the two games' runtimes (IGameLauncher::ReleaseGame: its Quit runs with a
// destroy payload of its own id, type and path, then its Lua state or domain is released): the warning
// "LoadGame releases the game MgId = {0} GamePath = {1}, loaded without a destroy" names it. A game that is
// still running (a load from inside its own Main) is released when its call returns. A release that fails
// is logged as an error and the new load goes on.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sdk/IGameLauncher.h"

namespace Kor::KorMGSDK {

class GameLauncherImpl : public IGameLauncher {
  public:
    static constexpr const char* kTag = "GameLauncherImpl";

    // Makes a Lua launcher as the one remembered before any load.
    GameLauncherImpl();

    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;

    IGameLauncher* CurrentLauncher() const { return mGameLauncher.get(); }

  private:
    // Releases the remembered game now, or when the launcher's call in progress returns.
    void ReleaseLoadedGame();
    void Release(const std::shared_ptr<IGameLauncher>& launcher, const DestroyGameModel& model);
    bool InCall(const IGameLauncher* launcher) const;
    // Runs call on launcher, marked as in a call; releases it afterwards if a load replaced it meanwhile.
    template <class Call>
    void CallLauncher(const std::shared_ptr<IGameLauncher>& launcher, Call&& call);

    std::shared_ptr<IGameLauncher> mGameLauncher;
    // The game the remembered launcher was last asked to load, until a destroy.
    std::optional<LoadGameModel> mLoadedGame;
    // Launchers whose LoadGame or DestroyGame is running (nested calls repeat an entry).
    std::vector<const IGameLauncher*> mInCall;
    // Replaced launchers waiting for their call to return, with the payload of their release.
    std::vector<std::pair<std::shared_ptr<IGameLauncher>, DestroyGameModel>> mToRelease;
};

// Makes GameLauncherImpl the dispatcher the SDK creates when it initialises (KorMGSDK's launcher factory).
// Each program that creates the SDK component calls it once in its main, before the first component.
void RegisterGameLauncher();

}  // namespace Kor::KorMGSDK
