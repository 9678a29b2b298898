/*
 * Numbers an app event from a file-wide counter, wraps id, state and data into one JSON text, and
 * traces that text before sending it, so whatever the SDK traces during the send comes after it.
 */
#include "mockapp/MockAppKorFSTAPP.h"

#include "mockapp/MockAppTrace.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/IDGenerator.h"
#include "sdk/KorMGSDK.h"
#include "sdk/ProcessState.h"

namespace Kor::MockApp {

namespace {

KorMGSDK::IDGenerator gEventIds;

// Initialised at program start for its side effect, registering the reset; the bool is not read.
[[maybe_unused]] const bool kResetRegistered = KorMGSDK::ProcessState::AddReset(
    KorMGSDK::ProcessState::kRankHost, [] { gEventIds = KorMGSDK::IDGenerator(); });

}  // namespace

void MockAppKorFSTAPP::notifyStateChange(const std::string& state, const std::string& dataJson) {
    int64_t ctxId = gEventIds.GenId();
    std::string json = KorMGSDK::AppCustomCommandEventModel(ctxId, state, dataJson).ToJson();
    MockAppTrace::AppToSdk(MockAppTrace::kEntryAppEvent, json);
    KorMGSDK::KorMGSDK::SendAppCustomCommandEvent(json);
}

}  // namespace Kor::MockApp
