// The SDK's engine component and its static facade.
//
// The first component created initialises the SDK once per process: the Lua binding's delegate factory, one
// launcher dispatcher (made by the factory the program registered with SetGameLauncherFactory; none without
// one), one command channel and one event channel, held in process-wide state (SdkState) for the rest of the
// process or until a ProcessState scope forgets it. The component registers the host's two entries for
// message delivery
// ("OnAppCustomCommandEvent", "OnGameCustomCommandCallback"), tells the host once before its first frame that
// the SDK is ready, and runs the socket client's event queue every frame. A second component destroys its own
// scene object.
//
// Failures follow the engine's message containment: a text that is not JSON, or a failure raised by a
// launcher or a game callback, ends the handling of that message and is logged by the engine's delivery. Main
// thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/OptString.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCallbacks.h"
#include "sdk/IDGenerator.h"
#include "sdk/IGameLauncher.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/KorFSTMG.h"

namespace Kor::KorMGSDK {

class KorMGSDK;

// The SDK's process-wide state. Forgotten by ProcessState, in this order: the component, the channels, the
// dispatcher, the command id sequence.
struct SdkState {
    bool isInited = false;
    eng::Handle<KorMGSDK> instance;
    std::unique_ptr<KorFSTMG> fstmg;
    std::unique_ptr<KorFSMAPP> fsmapp;
    std::shared_ptr<IGameLauncher> gameLauncher;
    // One context-id sequence for the whole process, shared by every command channel.
    IDGenerator commandIds;

    static SdkState& Get();
};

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

    using GameLauncherFactory = std::function<std::shared_ptr<IGameLauncher>()>;
    // The maker of the dispatcher the SDK creates when it initialises; a program sets it once, before its
    // first SDK component (the launchers library does so in RegisterGameLauncher). Kept for the process.
    static void SetGameLauncherFactory(GameLauncherFactory factory);

    // Static facade.
    static void SetGameLauncher(std::shared_ptr<IGameLauncher> launcher);
    static const char* GetVersion();
    static const char* GetVersionAlias();
    static void setLogLevel(int32_t level);

    // The commands, forwarded to the command channel (nothing without one), and the registrations of event
    // callbacks, forwarded to the event channel (nothing without one): see FacadeTable.h.
#define KOR_MGSDK_DECLARE_COMMAND(op, params, args, logged, cmd, param, state, payload) \
    static void op(KOR_FACADE_PARAMS params);
    KOR_FACADE_COMMANDS(KOR_MGSDK_DECLARE_COMMAND)
#undef KOR_MGSDK_DECLARE_COMMAND
#define KOR_MGSDK_DECLARE_EVENT(op, kind) static void op(kind callback);
    KOR_FACADE_EVENTS(KOR_MGSDK_DECLARE_EVENT)
#undef KOR_MGSDK_DECLARE_EVENT

    // Inject operations of an in-process host: the text goes to the registered component's entry through the
    // engine's message delivery, exactly as a text from the native host. Android: a warning only.
    static void SendAppCustomCommandEvent(const eng::OptString& json);
    static void SendGameCustomCommandCallback(const eng::OptString& json);

    // Process-wide state, for hosts and tests.
    static bool IsInited() {
        return SdkState::Get().isInited;
    }
    static KorMGSDK* Instance() {
        return SdkState::Get().instance.Get();
    }
    static KorFSTMG* FSTMG() {
        return SdkState::Get().fstmg.get();
    }
    static KorFSMAPP* FSMAPP() {
        return SdkState::Get().fsmapp.get();
    }
    static IGameLauncher* GameLauncher() {
        return SdkState::Get().gameLauncher.get();
    }

  private:
    static void InitSDK(KorMGSDK* instance);
    void HandleLoadGame(const AppCustomCommandEventModel& model);
    void HandleDestroyGame(const AppCustomCommandEventModel& model);
    static void Deliver(const char* entry, const eng::OptString& json);
};

}  // namespace Kor::KorMGSDK
