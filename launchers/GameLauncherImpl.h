// The launcher dispatcher: picks the real launcher by the game's framework type (1 Lua, 4 hot-fix assembly)
// and remembers it, so that the later destroy reaches the launcher that loaded the game. Any other type is
// logged as an error and ignored. Failures inside a real launcher pass to the caller; a launcher that failed
// while loading is still the remembered one. Main thread only.
#pragma once

#include <memory>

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
};

}  // namespace Kor::KorMGSDK
