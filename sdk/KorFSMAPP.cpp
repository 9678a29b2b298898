/*
 * Routes each host event by its state text to one handler, which runs the matching game callback
 * and then reports success to the host. The game fills the slots through the setters; CallSlot
 * runs the payload-only ones, while HandleOnStateChange runs the generic one itself because that
 * callback also takes the state. An empty slot is no failure: the event is logged at most and
 * still answered. A destroy event empties the slots, so callbacks must be registered again before
 * later events can reach them.
 */
#include "sdk/KorFSMAPP.h"

#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/NativeBridge.h"
#include "sdk/RetCode.h"

namespace Kor::KorMGSDK {

// Like the other setters, this replaces the callback held before; there is one per slot, not a
// list. Passing an empty function clears the slot.
void KorFSMAPP::setOnNotifyNetStatus(EventCallback callback) {
    KorLogger::Debug(kTag, "setOnNotifyNetStatus");
    onNotifyNetStatus = std::move(callback);
}

void KorFSMAPP::setOnUpdateCode(EventCallback callback) {
    KorLogger::Debug(kTag, "setOnUpdateCode");
    onUpdateCode = std::move(callback);
}

void KorFSMAPP::setOnStateChange(StateChangeCallback callback) {
    KorLogger::Debug(kTag, "setOnStateChange");
    onStateChange = std::move(callback);
}

void KorFSMAPP::setOnNotifyDestroyGame(EventCallback callback) {
    KorLogger::Debug(kTag, "setOnNotifyDestroyGame");
    onNotifyDestroyGame = std::move(callback);
}

void KorFSMAPP::setOnPauseGame(EventCallback callback) {
    KorLogger::Debug(kTag, "setOnPauseGame");
    onPauseGame = std::move(callback);
}

void KorFSMAPP::setOnResumeGame(EventCallback callback) {
    KorLogger::Debug(kTag, "setOnResumeGame");
    onResumeGame = std::move(callback);
}

// The tests are exact text comparisons, and the final else keeps unknown states from being
// dropped. A state added here with a slot of its own needs a matching line in HasCallbackFor, or
// the two will disagree.
void KorFSMAPP::OnAppCustomCommandEvent(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "OnAppCustomCommandEvent");
    const std::string& state = model.State();
    if (state == FSMCommonState::kApp2MgStateNotifyNetStatus) {
        HandlekApp2MgStateNotifyNetStatus(model);
    } else if (state == FSMCommonState::kApp2MgStateNotifyLoadGame) {
        HandlekApp2MgStateNotifyLoadGame(model);
    } else if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame) {
        HandlekApp2MgStateNotifyDestroyGame(model);
    } else if (state == FSMCommonState::kApp2MgStateNotifyPauseGame) {
        HandlekApp2MgStateNotifyPauseGame(model);
    } else if (state == FSMCommonState::kApp2MgStateNotifyResumeGame) {
        HandlekApp2MgStateNotifyResumeGame(model);
    } else if (state == FSMCommonState::kApp2MgStateUpdateCode) {
        HandlekApp2MgStateUpdateCode(model);
    } else {
        HandleOnStateChange(model);
    }
}

bool KorFSMAPP::HasCallbackFor(const std::string& state) const {
    if (state == FSMCommonState::kApp2MgStateNotifyNetStatus) return static_cast<bool>(onNotifyNetStatus);
    // True without looking at the slot, since the load handler answers the event whether or not a
    // callback exists.
    if (state == FSMCommonState::kApp2MgStateNotifyLoadGame) return true;
    if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame) return static_cast<bool>(onNotifyDestroyGame);
    if (state == FSMCommonState::kApp2MgStateNotifyPauseGame) return static_cast<bool>(onPauseGame);
    if (state == FSMCommonState::kApp2MgStateNotifyResumeGame) return static_cast<bool>(onResumeGame);
    if (state == FSMCommonState::kApp2MgStateUpdateCode) return static_cast<bool>(onUpdateCode);
    // Mirrors the final else of OnAppCustomCommandEvent.
    return static_cast<bool>(onStateChange);
}

void KorFSMAPP::ResetActions() {
    KorLogger::Debug(kTag, "ResetActions");
    onNotifyNetStatus = nullptr;
    onUpdateCode = nullptr;
    onStateChange = nullptr;
    onNotifyLoadGame = nullptr;
    onNotifyDestroyGame = nullptr;
    onPauseGame = nullptr;
    onResumeGame = nullptr;
}

void KorFSMAPP::CallSlot(const EventCallback& slot, const AppCustomCommandEventModel& model,
                         const char* notImplemented) {
    // Testing first matters because calling an empty std::function throws std::bad_function_call,
    // which would also skip the answer.
    if (slot) {
        // Called through a copy: the callback may replace its own slot while it runs.
        EventCallback callback = slot;
        callback(model.DataJson());
    } else if (notImplemented) {
        KorLogger::Debug(kTag, notImplemented);
    }
}

// Echoes the event's own context id and state with a fixed success text. The callbacks return
// nothing, so their outcome cannot change the answer.
void KorFSMAPP::Answer(const AppCustomCommandEventModel& model) {
    NativeBridge::SendAppCustomCommandEventCallback(model.CtxId(), model.State(), RetCode::kSuccessJson);
}

void KorFSMAPP::HandlekApp2MgStateNotifyNetStatus(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateNotifyNetStatus");
    CallSlot(onNotifyNetStatus, model,
             "HandlekApp2MgStateNotifyNetStatus Game not implement onNotifyNetStatus callback");
    Answer(model);
}

void KorFSMAPP::HandlekApp2MgStateNotifyLoadGame(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateNotifyLoadGame");
    // The null text keeps the empty slot silent, as a missing callback is the normal case for this
    // event.
    CallSlot(onNotifyLoadGame, model, nullptr);
    Answer(model);
}

void KorFSMAPP::HandlekApp2MgStateNotifyDestroyGame(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateNotifyDestroyGame");
    CallSlot(onNotifyDestroyGame, model,
             "HandlekApp2MgStateNotifyDestroyGame Game not implement onNotifyDestroyGame callback");
    // Must follow CallSlot, or the destroy callback would be gone before it could run. Callbacks
    // registered from inside that callback are wiped here too, and the slots are already empty
    // when the host gets its answer.
    ResetActions();
    Answer(model);
}

void KorFSMAPP::HandlekApp2MgStateNotifyPauseGame(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateNotifyPauseGame");
    CallSlot(onPauseGame, model, "HandlekApp2MgStateNotifyPauseGame Game not implement onPauseGame callback");
    Answer(model);
}

void KorFSMAPP::HandlekApp2MgStateNotifyResumeGame(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateNotifyResumeGame");
    CallSlot(onResumeGame, model,
             "HandlekApp2MgStateNotifyResumeGame Game not implement onResumeGame callback");
    Answer(model);
}

void KorFSMAPP::HandlekApp2MgStateUpdateCode(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandlekApp2MgStateUpdateCode");
    CallSlot(onUpdateCode, model, "HandlekApp2MgStateUpdateCode Game not implement onUpdateCode callback");
    Answer(model);
}

void KorFSMAPP::HandleOnStateChange(const AppCustomCommandEventModel& model) {
    KorLogger::Debug(kTag, "HandleOnStateChange");
    if (onStateChange) {
        // Copied for the same reason as in CallSlot: assigning to onStateChange during the call
        // would otherwise destroy the function being run.
        StateChangeCallback callback = onStateChange;
        // The state is passed along because this one callback serves every state without a slot,
        // and it could not tell them apart by payload.
        callback(model.State(), model.DataJson());
    } else {
        KorLogger::Debug(kTag, "HandleOnStateChange Game not implement onStateChange callback");
    }
    Answer(model);
}

}  // namespace Kor::KorMGSDK
