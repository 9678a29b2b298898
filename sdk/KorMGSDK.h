// The SDK's engine component and its static facade.
//
// The first component created initialises the SDK once per process: the Lua binding's delegate factory, one
// launcher dispatcher, one command channel and one event channel, held in process-wide state for the rest of
// the process. The component registers the host's two entries for message delivery
// ("OnAppCustomCommandEvent", "OnGameCustomCommandCallback"), tells the host once before its first frame that
// the SDK is ready, and runs the socket client's event queue every frame. A second component destroys its own
// scene object.
//
// Failures follow the engine's message containment: a text that is not JSON, or a failure raised by a
// launcher or a game callback, ends the handling of that message and is logged by the engine's delivery. Main
// thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/OptString.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCallbacks.h"
#include "sdk/IGameLauncher.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/KorFSTMG.h"

namespace Kor::KorMGSDK {

class KorMGSDK : public eng::Component {
  public:
    static constexpr const char* kTag = "KorMGSDK";
    static constexpr const char* kEntryAppEvent = "OnAppCustomCommandEvent";
    static constexpr const char* kEntryCommandCallback = "OnGameCustomCommandCallback";

    void Awake() override;
    void Start() override;
    void Update() override;

    // The host's two entries (also reachable by name through the engine's message delivery).
    void OnAppCustomCommandEvent(const std::string& json);
    void OnGameCustomCommandCallback(const std::string& json);

    // Static facade.
    static void SetGameLauncher(std::shared_ptr<IGameLauncher> launcher);
    static const char* GetVersion();
    static const char* GetVersionAlias();
    static void setLogLevel(int32_t level);

    static void setDebug(bool debug, GameCallback callback);
    static void mgLog(const eng::OptString& dataJson, GameCallback callback);
    static void expireCode(GameCallback callback);
    static void login(GameCallback callback);
    static void getNetStatus(GameCallback callback);
    static void getGameViewInfo(GameCallback callback);
    static void getGameCfg(GameCallback callback);
    static void vibrate(int32_t milliseconds, GameCallback callback);
    static void getSDKInfo(GameCallback callback);
    static void getState(const eng::OptString& state, GameCallback callback);
    static void notifyGameLoadStarted(GameCallback callback);
    static void notifyGameLoadCompleted(GameCallback callback);
    static void notifyGameStarted(const eng::OptString& dataJson, GameCallback callback);
    static void notifyGameStateChange(const eng::OptString& state, const eng::OptString& dataJson,
                                      GameCallback callback);
    static void notifyPlayerStateChange(const eng::OptString& userId, const eng::OptString& state,
                                        const eng::OptString& dataJson, GameCallback callback);

    static void setOnNotifyNetStatus(EventCallback callback);
    static void setOnUpdateCode(EventCallback callback);
    static void setOnStateChange(StateChangeCallback callback);
    static void setOnNotifyDestroyGame(EventCallback callback);
    static void setOnPauseGame(EventCallback callback);
    static void setOnResumeGame(EventCallback callback);

    // Inject operations of an in-process host: the text goes to the registered component's entry through the
    // engine's message delivery, exactly as a text from the native host. Android: a warning only.
    static void SendAppCustomCommandEvent(const eng::OptString& json);
    static void SendGameCustomCommandCallback(const eng::OptString& json);

    // Process-wide state, for hosts and tests.
    static bool IsInited() { return mIsInited; }
    static KorMGSDK* Instance() { return mInstance.Get(); }
    static KorFSTMG* FSTMG() { return mFSTMG.get(); }
    static KorFSMAPP* FSMAPP() { return mFSMAPP.get(); }
    static IGameLauncher* GameLauncher() { return mGameLauncher.get(); }
    // Test hook: forgets the process-wide state, as if no component had ever been created.
    static void TestResetState();

  private:
    static void InitSDK(KorMGSDK* instance);
    void HandleLoadGame(const AppCustomCommandEventModel& model);
    void HandleDestroyGame(const AppCustomCommandEventModel& model);
    static void Deliver(const char* entry, const eng::OptString& json);

    static inline bool mIsInited = false;
    static inline eng::Handle<KorMGSDK> mInstance;
    static inline std::unique_ptr<KorFSTMG> mFSTMG;
    static inline std::unique_ptr<KorFSMAPP> mFSMAPP;
    static inline std::shared_ptr<IGameLauncher> mGameLauncher;
};

}  // namespace Kor::KorMGSDK
