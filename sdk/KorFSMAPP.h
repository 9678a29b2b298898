// The app-to-game event channel: dispatches each host event to the callback the game registered for its
// state, then answers the host with the success text. Unknown states (and states differing only in letter
// case) go to the generic state-change callback. A callback that throws is not caught: the rest of that
// event's handling (the reset of a destroy event, the answer) is skipped and the exception reaches the
// caller. Main thread only.
#pragma once

#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCallbacks.h"

namespace Kor::KorMGSDK {

class KorFSMAPP {
  public:
    static constexpr const char* kTag = "KorFSMAPP";

    void setOnNotifyNetStatus(EventCallback callback);
    void setOnUpdateCode(EventCallback callback);
    void setOnStateChange(StateChangeCallback callback);
    void setOnNotifyDestroyGame(EventCallback callback);
    void setOnPauseGame(EventCallback callback);
    void setOnResumeGame(EventCallback callback);

    void OnAppCustomCommandEvent(const AppCustomCommandEventModel& model);
    // Empties all seven slots.
    void ResetActions();
    // Whether the game registered a callback that an event of this state reaches (the state-change callback
    // for every state without a slot of its own; the load event has no slot the game can set).
    bool HasCallbackFor(const std::string& state) const;

  private:
    void HandlekApp2MgStateNotifyNetStatus(const AppCustomCommandEventModel& model);
    void HandlekApp2MgStateNotifyLoadGame(const AppCustomCommandEventModel& model);
    void HandlekApp2MgStateNotifyDestroyGame(const AppCustomCommandEventModel& model);
    void HandlekApp2MgStateNotifyPauseGame(const AppCustomCommandEventModel& model);
    void HandlekApp2MgStateNotifyResumeGame(const AppCustomCommandEventModel& model);
    void HandlekApp2MgStateUpdateCode(const AppCustomCommandEventModel& model);
    void HandleOnStateChange(const AppCustomCommandEventModel& model);

    // Calls the slot with the event's payload, or logs notImplemented when it is empty (nothing when null).
    void CallSlot(const EventCallback& slot, const AppCustomCommandEventModel& model,
                  const char* notImplemented);
    static void Answer(const AppCustomCommandEventModel& model);

    EventCallback onNotifyNetStatus;
    EventCallback onUpdateCode;
    StateChangeCallback onStateChange;
    // No operation fills this slot: the load event reaches no game callback.
    EventCallback onNotifyLoadGame;
    EventCallback onNotifyDestroyGame;
    EventCallback onPauseGame;
    EventCallback onResumeGame;
};

}  // namespace Kor::KorMGSDK
