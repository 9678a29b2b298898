// The launcher of Lua games. On load it prepares one Lua state (the resource script loader, the native
// libraries, the wrappers of the engine and the SDK, a looper component on the given scene object), adds the
// game directory to the search paths, runs "main.lua" and calls the game's global Main with the load
// request's JSON. On destroy it calls Quit with the destroy request's JSON, removes the looper and disposes
// the state.
//
// Lua errors are not caught here (LuaException with message and traceback): they reach the caller. A missing
// Main or Quit is reported by the binding as a warning and skipped. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/Handle.h"
#include "sdk/IGameLauncher.h"

#include "platform/lua/LuaLooper.h"

namespace luab {
class LuaState;
}  // namespace luab

namespace Kor::KorMGSDK {

class ToLuaGameLauncher : public IGameLauncher {
  public:
    static constexpr const char* kTag = "ToLuaGameLauncher";

    // Makes a new launcher, which becomes the current instance: the launcher constructed last, kept alive
    // (until a ProcessState scope forgets it) so that its state stays reachable for behaviours.
    static std::shared_ptr<IGameLauncher> Instance();
    // The Lua state of the current instance, or nullptr (an error line when there is no instance).
    static luab::LuaState* GetLuaState();

    ~ToLuaGameLauncher() override;

    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;

  private:
    ToLuaGameLauncher() = default;
    void LoadLuaRuntimeInternal(eng::GameObject* gameObject);
    void LoadGameInternal(const LoadGameModel& model);
    void DestroyGameInternal(const DestroyGameModel& model);
    void ReleaseLooper();

    std::unique_ptr<luab::LuaState> mLuaState;
    eng::Handle<luab::LuaLooper> mLuaLooper;
    int64_t mMgId = 0;
    std::string mGamePath;
    // main.lua of the current game ran to its end (false after a load whose script failed).
    bool mScriptLoaded = false;
};

}  // namespace Kor::KorMGSDK
