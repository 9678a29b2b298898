// The launcher dispatcher: picks the real launcher by the game's framework type (1 Lua, 4 hot-fix assembly)
// and remembers it, so that the later destroy reaches the launcher that loaded the game. Any other type is
// logged as an error and ignored. Failures inside a real launcher pass to the caller; a launcher that failed
// while loading is still the remembered one. Main thread only.
//
// A load while the remembered launcher still holds a game (loaded, no destroy since) replaces that launcher,
// and dropping it releases its game (its Lua state or domain, without Quit): the warning "LoadGame releases
// the game MgId = {0} GamePath = {1}, loaded without a destroy" names it. A game that is still running (a
// load from inside its own Main) is released when its call returns.
#pragma once

#include <memory>
#include <optional>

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
    std::shared_ptr<IGameLauncher> mGameLauncher;
    // The game the remembered launcher was last asked to load, until a destroy.
    std::optional<LoadGameModel> mLoadedGame;
};

// Makes GameLauncherImpl the dispatcher the SDK creates when it initialises (KorMGSDK's launcher factory).
// Each program that creates the SDK component calls it once in its main, before the first component.
void RegisterGameLauncher();

}  // namespace Kor::KorMGSDK
