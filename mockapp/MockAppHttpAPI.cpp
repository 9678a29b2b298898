/*
 * Fetches a login code as two chained coroutines: getCode builds the request and interprets the
 * answer, and doPost does the HTTPS exchange and suspends until it is done. doPost reports through
 * a listener that receives the body, or an empty text for a refused or failed request, so getCode
 * handles transport failures and unparsable bodies on one path. Answers pass through AnswerForLog
 * before they are logged, which registers the codes in them for masking.
 */
#include "mockapp/MockAppHttpAPI.h"

#include <memory>
#include <optional>
#include <vector>

#include "mockapp/GetCodeModels.h"
#include "mockapp/MockAppCfg.h"
#include "platform/engine/JsonModel.h"
#include "platform/engine/RandomBytes.h"
#include "platform/engine/Redact.h"
#include "platform/engine/Uuid.h"
#include "platform/engine/WebRequest.h"
#include "sdk/KorLogger.h"
#include "sdk/ProcessState.h"

namespace Kor::MockApp {

using Kor::KorMGSDK::KorLogger;

namespace {

// A response model, or none for an empty text, a text that is not JSON or JSON of another shape.
std::optional<GetCodeRespModel> ParseResponse(const std::string& text) {
    try {
        return eng::FromJson<GetCodeRespModel>(text);
    } catch (const eng::JsonParseError&) {
        return std::nullopt;
    } catch (const eng::JsonTypeError&) {
        return std::nullopt;
    }
}

// Zero means no override, so Timeout falls back to kGetCodeTimeoutSeconds.
int32_t gTimeoutOverride = 0;

[[maybe_unused]] const bool kResetRegistered =
    KorMGSDK::ProcessState::AddReset(KorMGSDK::ProcessState::kRankHost, [] { gTimeoutOverride = 0; });

}  // namespace

std::string MockAppHttpAPI::AnswerForLog(const std::string& text) {
    if (text.empty()) return text;
    // The text may be returned whole because its codes are now registered and the log masks them.
    // If registration fails, only the size is shown: a 21-byte HTML page yields "(21 bytes
    // withheld: ...".
    if (eng::RegisterSecretsInJson(text, {eng::kLoginCodeKey})) return text;
    return "(" + std::to_string(text.size()) +
           " bytes withheld: not JSON, so a login code in it cannot be masked)";
}

void MockAppHttpAPI::SetTimeoutOverride(int32_t seconds) {
    gTimeoutOverride = seconds > 0 ? seconds : 0;
}

int32_t MockAppHttpAPI::Timeout() {
    return gTimeoutOverride > 0 ? gTimeoutOverride : kGetCodeTimeoutSeconds;
}

eng::Routine MockAppHttpAPI::getCode(OnGetCodeAction call) {
    std::string requestId, noId;
    try {
        requestId = eng::NewUuid();
    } catch (const eng::RandomSourceError& e) {
        noId = e.what();
    }
    // A failed request id ends the fetch before any network use, yet the caller still gets its
    // callback.
    if (!noId.empty()) {
        KorLogger::ErrorFormat(kTag, "getCode fail: no request id: {0}", noId);
        if (call) call(-1, "");
        co_return;
    }
    GetCodeReqModel request(requestId, MockAppCfg::kAppId);
    // Shared with the listener, which doPost stores as its own copy; the string lives as long as
    // either holds it.
    auto response = std::make_shared<std::string>();
    // Arguments and the child routine are named locals: no temporary with a destructor lives across the
    // suspension (GCC 12 may destroy such temporaries twice).
    OnDoPostAction store = [response](const std::string& text) { *response = text; };
    eng::Routine post = doPost(MockAppCfg::kGetCodeUrl, request.ToJson(), Timeout(), store);
    // Resumes once doPost has finished, and its listener has filled the response by then.
    co_await std::move(post);
    const std::string& respData = *response;
    // doPost registered the codes of the answer before it logged anything.
    const std::string logged = AnswerForLog(respData);
    KorLogger::DebugFormat(kTag, "respData = {0}", logged);
    std::optional<GetCodeRespModel> model = ParseResponse(respData);
    if (!model) {
        KorLogger::ErrorFormat(kTag, "getCode fail respData = {0}", logged);
        if (call) call(-1, "");
        co_return;
    }
    KorLogger::DebugFormat(kTag, "getCode success respData = {0}", logged);
    // The service's own code is passed on unjudged: a parsed answer with ret_code 1 or an empty
    // code also arrives here, so the caller must test both values.
    if (call) call(model->RetCode(), model->Data().Code());
}

// The parameters are taken by value so that the coroutine frame owns them; references could dangle
// once the routine is suspended.
eng::Routine MockAppHttpAPI::doPost(std::string url, std::string body, int32_t timeout,
                                    OnDoPostAction listener) {
    // The answer carries a login code: it never travels unencrypted.
    if (url.rfind("https://", 0) != 0) {
        // The prefix test is case-sensitive, so a scheme in capitals is refused as well.
        KorLogger::ErrorFormat(kTag, "doPost request.result = {0}", "refused: not an https URL: " + url);
        if (listener) listener("");
        co_return;
    }
    auto request = std::make_shared<eng::WebRequest>("POST", url);
    request->SetTimeout(timeout);
    request->SetRequestHeader("Content-Type", "application/json");
    request->SetRequestHeader("Accept", "application/json");
    if (!body.empty())
        request->SetUploadBody(std::vector<uint8_t>(body.begin(), body.end()), "application/json");
    // Both sources may be set together, and they must be given to the request before Send starts
    // it.
    if (MockAppCfg::kGetCodeCaPem) request->SetExtraCaPem(*MockAppCfg::kGetCodeCaPem);
    if (MockAppCfg::kGetCodeCaFile) request->SetExtraCaFile(*MockAppCfg::kGetCodeCaFile);
    // The wait condition below holds this shared pointer too, so the operation outlives each poll
    // of it.
    std::shared_ptr<eng::WebRequestOperation> op = request->Send();
    // A named awaiter: GCC 12 may destroy a temporary with captures in a co_await expression twice.
    eng::WaitUntil done{[op] { return op->isDone(); }};
    co_await done;

    if (!request->isSuccess()) {
        std::string outcome(request->resultText());
        if (!request->error().empty()) outcome += ": " + request->error();
        KorLogger::ErrorFormat(kTag, "doPost request.result = {0}", outcome);
        if (listener) listener("");
        co_return;
    }
    std::string text = request->text();
    KorLogger::DebugFormat(kTag, "doPost success respData = {0}", AnswerForLog(text));
    // An empty body from a successful request looks to the listener just like a failure.
    if (listener) listener(text);
}

}  // namespace Kor::MockApp
