// The only place where the SDK talks to the native host application.
//
// Desktop build: each call goes to the listener given to SetListeners, synchronously, with the same values;
// with no listener set, a warning is logged and the message is dropped. The calls count as nested deliveries
// of the engine (Messages.h): a call nested past the limit, and every later one until it went out, waits for
// the next frame, in order. Android build (KOR_ANDROID): each call goes to the host's Java handler object;
// SetListeners only warns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/HostListeners.h"

namespace Kor::KorMGSDK {

using OnSendGameCustomCommandListener = host::GameCommandListener;
using OnSendAppCustomCommandEventCallbackListener = host::EventAnswerListener;

class NativeBridge {
  public:
    static constexpr const char* kTag = "NativeBridge";

    // Hands one game-to-app command to the host: (ctxId, cmd, param, state, dataJson).
    static void SendGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                                      const std::string& state, const std::string& dataJson);
    // Hands the answer to one app-to-game event to the host: (ctxId, state, dataJson).
    static void SendAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                                  const std::string& dataJson);
    static void SetListeners(OnSendGameCustomCommandListener gameCommandListener,
                             OnSendAppCustomCommandEventCallbackListener eventAnswerListener);

  private:
    // The bridge's key for the engine's bounded delivery: one queue for both calls keeps their order.
    static constexpr int64_t kDeliveryTarget = -1;
    static void CallGameCommandListener(int64_t ctxId, const std::string& cmd, const std::string& param,
                                        const std::string& state, const std::string& dataJson);
    static void CallEventAnswerListener(int64_t ctxId, const std::string& state, const std::string& dataJson);

    // Replaced as a whole, and held by each call, so a listener may call SetListeners while it runs.
    static inline std::shared_ptr<const host::HostListeners> mListeners =
        std::make_shared<host::HostListeners>();
};

}  // namespace Kor::KorMGSDK
