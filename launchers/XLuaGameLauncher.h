// Placeholder launchers of two Lua runtimes that no framework type selects: they only log.
#pragma once

#include "sdk/IGameLauncher.h"

namespace Kor::KorMGSDK {

class XLuaGameLauncher : public IGameLauncher {
  public:
    static constexpr const char* kTag = "XLuaGameLauncher";
    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;
};

class ULuaGameLauncher : public IGameLauncher {
  public:
    static constexpr const char* kTag = "ULuaGameLauncher";
    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;
};

}  // namespace Kor::KorMGSDK
