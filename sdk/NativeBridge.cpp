/*
 * Carries commands and event answers from the SDK to the host, through Java on Android and through
 * listener functions elsewhere. In the listener build both senders take the same steps: if the
 * engine says the delivery must wait, a copy of the call is queued; otherwise the listener runs at
 * once under a nesting count. Both use one delivery target, so a queued command also holds back a
 * later answer.
 */
#include "sdk/NativeBridge.h"

#include "platform/engine/Messages.h"
#include "platform/host/JavaHost.h"
#include "sdk/KorLogger.h"

namespace Kor::KorMGSDK {

#if KOR_ANDROID

void NativeBridge::SendGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                                         const std::string& state, const std::string& dataJson) {
    host::CallJavaGameCustomCommand(ctxId, cmd, param, state, dataJson);
}

void NativeBridge::SendAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                                     const std::string& dataJson) {
    host::CallJavaAppCustomCommandEventCallback(ctxId, state, dataJson);
}

void NativeBridge::SetListeners(OnSendGameCustomCommandListener,
                                OnSendAppCustomCommandEventCallbackListener) {
    KorLogger::Warn(kTag, "UNITY_ANDROID not support SetListeners");
}

#else

// The host answers inside the call that asked it, so a game that asks again from its answer recurses through
// here: past the engine's nesting limit the call waits for the next frame, and so does every later call until
// the queued ones went out, so the host sees them all in their order.

void NativeBridge::SendGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                                         const std::string& state, const std::string& dataJson) {
    if (eng::DeliveryMustWait(kDeliveryTarget)) {
        // The lambda captures by value, since the strings belong to the caller and may be gone by
        // the next frame. The warning depends on the result of QueueDelivery, so being queued does
        // not by itself log one.
        bool deep = eng::QueueDelivery(kDeliveryTarget,
                                       [=] { CallGameCommandListener(ctxId, cmd, param, state, dataJson); });
        if (deep)
            KorLogger::WarnFormat(
                kTag,
                "SendGameCustomCommand ctxId = {0} state = {1} nested {2} deep, queued for the next frame",
                ctxId, state, eng::kMaxNestedDeliveries);
        return;
    }
    // Counts this delivery until the function returns, the listener's whole run included, so a
    // send made from inside the listener is seen as one level deeper.
    eng::NestedDelivery nested;
    CallGameCommandListener(ctxId, cmd, param, state, dataJson);
}

void NativeBridge::SendAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                                     const std::string& dataJson) {
    if (eng::DeliveryMustWait(kDeliveryTarget)) {
        bool deep =
            eng::QueueDelivery(kDeliveryTarget, [=] { CallEventAnswerListener(ctxId, state, dataJson); });
        if (deep)
            KorLogger::WarnFormat(kTag,
                                  "SendAppCustomCommandEventCallback ctxId = {0} state = {1} nested {2} "
                                  "deep, queued for the next frame",
                                  ctxId, state, eng::kMaxNestedDeliveries);
        return;
    }
    eng::NestedDelivery nested;
    CallEventAnswerListener(ctxId, state, dataJson);
}

void NativeBridge::CallGameCommandListener(int64_t ctxId, const std::string& cmd, const std::string& param,
                                           const std::string& state, const std::string& dataJson) {
    // Read at delivery, so a queued command goes to the listeners set by then, not to those set
    // when it was sent. The pointer needs no null test: it starts with an empty HostListeners, and
    // SetListeners stores a new object.
    std::shared_ptr<const host::HostListeners> listeners = mListeners;
    if (!listeners->onGameCommand) {
        KorLogger::WarnFormat(kTag, "SendGameCustomCommand no listener, dropped ctxId = {0} state = {1}",
                              ctxId, state);
        return;
    }
    listeners->onGameCommand(ctxId, cmd, param, state, dataJson);
}

void NativeBridge::CallEventAnswerListener(int64_t ctxId, const std::string& state,
                                           const std::string& dataJson) {
    std::shared_ptr<const host::HostListeners> listeners = mListeners;
    if (!listeners->onEventAnswer) {
        KorLogger::WarnFormat(
            kTag, "SendAppCustomCommandEventCallback no listener, dropped ctxId = {0} state = {1}", ctxId,
            state);
        return;
    }
    listeners->onEventAnswer(ctxId, state, dataJson);
}

// Replaces both listeners together; an empty function given for one means that kind of message is
// dropped with a warning.
void NativeBridge::SetListeners(OnSendGameCustomCommandListener gameCommandListener,
                                OnSendAppCustomCommandEventCallbackListener eventAnswerListener) {
    mListeners = std::make_shared<const host::HostListeners>(
        host::HostListeners{std::move(gameCommandListener), std::move(eventAnswerListener)});
}

#endif

}  // namespace Kor::KorMGSDK
