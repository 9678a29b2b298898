#include "mockapp/MockAppKorFSTAPP.h"

#include "mockapp/MockAppTrace.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/KorMGSDK.h"

namespace Kor::MockApp {

void MockAppKorFSTAPP::notifyStateChange(const std::string& state, const std::string& dataJson) {
    int64_t ctxId = mIdGenerator.GenId();
    std::string json = KorMGSDK::AppCustomCommandEventModel(ctxId, state, dataJson).ToJson();
    MockAppTrace::AppToSdk(MockAppTrace::kEntryAppEvent, json);
    KorMGSDK::KorMGSDK::SendAppCustomCommandEvent(json);
}

}  // namespace Kor::MockApp
