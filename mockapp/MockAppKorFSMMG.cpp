/*
 * Plays the host's side of the game's commands: OnSendGameCustomCommandEvent checks the arguments,
 * picks a handler by command type and state, and the handler answers through its state handle,
 * except for speech-recognition notices. Successes and failures meet in SendCallback, which builds
 * one JSON answer carrying the ctxId the command came with. That answer goes to the SDK at once
 * or, when a frame delay is set, into a process-wide queue that SendDueAnswers empties as frames
 * pass. Renewing the login code is the one asynchronous job: the command is answered without
 * waiting, and the new code follows as an app event.
 */
#include "mockapp/MockAppKorFSMMG.h"

#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/LogOrigin.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Redact.h"
#include "platform/engine/Time.h"
#include "sdk/DataJsonModel.h"
#include "sdk/FSMCommon.h"
#include "sdk/FSMCommonState.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/RetCode.h"

namespace Kor::MockApp {

using KorMGSDK::FSMCommon;
using KorMGSDK::FSMCommonState;
using KorMGSDK::KorLogger;
using KorMGSDK::RetCode;

namespace {

// The delay applies to answers queued from now on, and each queued answer keeps the frame computed
// when it was added. The queue stays in order of sending even if the delay shrinks: an answer
// queued at frame 100 with delay 5 is due at 105, and one queued at 101 with delay 1 is due at 102
// but waits behind it until 105.
struct DelayedAnswers {
    int frames = 0;
    std::deque<std::pair<long, std::string>> queue;  // (frame due, answer JSON)
};

DelayedAnswers& Delayed() {
    static DelayedAnswers* d = new DelayedAnswers;  // outlives the statics that may answer at exit
    return *d;
}

void Deliver(const std::string& json) {
    // Traced before the SDK is called, so the trace shows this answer ahead of anything the game
    // sends in response to it.
    MockAppTrace::AppToSdk(MockAppTrace::kEntryCommandCallback, json);
    KorMGSDK::KorMGSDK::SendGameCustomCommandCallback(json);
}

void SendCallback(int64_t ctxId, bool success, const eng::OptString& state, const std::string& dataJson) {
    // A missing state is answered as an empty text, so the model receives a string in either case.
    std::string json =
        KorMGSDK::GameCustomCommandCallbackModel(ctxId, success, state.value_or(""), dataJson).ToJson();
    // The SDK refuses an answer that is not UTF-8 and its callback would never run: bytes that are not UTF-8
    // (echoed from a command) are answered as U+FFFD.
    eng::ReplaceInvalidUtf8(json);
    // Without a delay the answer is delivered while the game's command call is still on the stack.
    // After the delay is set back to 0, new answers go out directly while those already queued
    // still wait for SendDueAnswers.
    if (Delayed().frames > 0) {
        Delayed().queue.emplace_back(eng::Time::frameCount() + Delayed().frames, std::move(json));
        return;
    }
    Deliver(json);
}

using Handler = void (MockAppKorFSMMG::*)(const MockAppKorFSMMG::KorFSMStateHandle&, const eng::OptString&,
                                          const eng::OptString&);

}  // namespace

void MockAppKorFSMMG::KorFSMStateHandle::success(const std::string& dataJson) const {
    SendCallback(mCtxId, true, mState, dataJson);
}

MockAppKorFSMMG::MockAppKorFSMMG(eng::Component* owner) : mono(owner) {}

void MockAppKorFSMMG::SetAnswerDelayFrames(int frames) {
    // A negative count is taken as 0. Answers already queued keep their due frames.
    Delayed().frames = frames < 0 ? 0 : frames;
}

int MockAppKorFSMMG::AnswerDelayFrames() {
    return Delayed().frames;
}

size_t MockAppKorFSMMG::PendingAnswers() {
    return Delayed().queue.size();
}

void MockAppKorFSMMG::SendDueAnswers() {
    auto& queue = Delayed().queue;
    // Only the answers due now: an answer may make the game send a command whose answer is queued behind.
    const long now = eng::Time::frameCount();
    // The count is fixed before anything is delivered, so the loop ends even if each answer
    // triggers another command. With due frames 7, 7 and 9 at frame 8 it is 2, and the third stays
    // queued. The scan stops at the first answer not yet due, which preserves the order.
    size_t due = 0;
    while (due < queue.size() && queue[due].first <= now) ++due;
    // The emptiness test covers a delivery that itself shortens the queue, since the count was
    // taken earlier.
    for (size_t i = 0; i < due && !queue.empty(); ++i) {
        // Moved out and removed before delivery, so code reached from Deliver sees a queue without
        // this answer and cannot send it twice.
        std::string json = std::move(queue.front().second);
        queue.pop_front();
        Deliver(json);
    }
}

// Marks the answer as failed and repeats the reason in its data as a ret_code and ret_msg, so the
// game can read the cause from the same JSON.
void MockAppKorFSMMG::SendFailure(int64_t ctxId, const eng::OptString& state, const std::string& message) {
    KorMGSDK::DataJsonModel data;
    data.ret_code = RetCode::kFail;
    data.ret_msg = message;
    SendCallback(ctxId, false, state, data.ToJson());
}

void MockAppKorFSMMG::OnSendGameCustomCommandEvent(int64_t ctxId, const eng::OptString& cmd,
                                                   const eng::OptString& param, const eng::OptString& state,
                                                   const eng::OptString& dataJson) {
    // The checks run in a fixed order: a command lacking both cmd and param reports the missing
    // cmd. param is required for game commands too, although only player commands use it.
    if (!cmd) return SendFailure(ctxId, state, kFailCmdNull);
    if (!param) return SendFailure(ctxId, state, kFailParamNull);
    if (*cmd == FSMCommon::kCmdTypeGame) {
        // Built on the first game command and kept for the rest of the process. The keys are
        // views, so they must refer to constants that live that long. A state with a dedicated
        // answer needs an entry here; the match is exact and case-sensitive.
        static const std::unordered_map<std::string_view, Handler> table = {
            {FSMCommonState::kMg2AppStateSetDebug, &MockAppKorFSMMG::handleSetDebug},
            {FSMCommonState::kMg2AppStateMGLog, &MockAppKorFSMMG::handleMgLog},
            {FSMCommonState::kMg2AppStateGetNetStatus, &MockAppKorFSMMG::handleGetNetStatus},
            {FSMCommonState::kMg2AppStateGetGameViewInfo, &MockAppKorFSMMG::handleGetGameViewInfo},
            {FSMCommonState::kMg2AppStateGetGameCfg, &MockAppKorFSMMG::handleGetGameCfg},
            {FSMCommonState::kMg2AppStateVibrate, &MockAppKorFSMMG::handleVibrate},
            {FSMCommonState::kMg2AppStateGetSDKInfo, &MockAppKorFSMMG::handleGetSDKInfo},
            {FSMCommonState::kMg2AppStateGetState, &MockAppKorFSMMG::handleGetState},
            {FSMCommonState::kMg2AppStateNotifyGameLoadStarted,
             &MockAppKorFSMMG::handleNotifyGameLoadStarted},
            {FSMCommonState::kMg2AppStateNotifyGameLoadCompleted,
             &MockAppKorFSMMG::handleNotifyGameLoadCompleted},
            {FSMCommonState::kMg2AppStateNotifyGameStarted, &MockAppKorFSMMG::handleNotifyGameStarted},
            {FSMCommonState::kMg2AppStateExpireCode, &MockAppKorFSMMG::handleExpireCode},
            {FSMCommonState::kMg2AppStateGameAsr, &MockAppKorFSMMG::handleGameASR},
            {FSMCommonState::kMg2AppStateLogin, &MockAppKorFSMMG::handleLogin},
        };
        KorFSMStateHandle handle(ctxId, state);
        // A state that is missing or not in the table falls back to this handler, which logs it
        // and reports success. A misspelt state therefore shows up in the log, not as a failure.
        Handler handler = &MockAppKorFSMMG::handleGameNotifyStateChange;
        if (state) {
            auto it = table.find(*state);
            if (it != table.end()) handler = it->second;
        }
        (this->*handler)(handle, state, dataJson);
        return;
    }
    if (*cmd == FSMCommon::kCmdTypePlayer) {
        KorFSMStateHandle handle(ctxId, state);
        // For player commands param carries the user id, and the check above guarantees it is
        // present. The state may still be missing.
        handlePlayerNotifyStateChange(handle, param, state, dataJson);
        return;
    }
    SendFailure(ctxId, state, kFailCmdUnknown);
}

void MockAppKorFSMMG::OnSendAppCustomCommandEventCallback(int64_t, const eng::OptString&,
                                                          const eng::OptString&) {}

void MockAppKorFSMMG::handleSetDebug(const KorFSMStateHandle& h, const eng::OptString& state,
                                     const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "handleSetDebug {0} = {1}", state, dataJson);
    // The request is only logged and acknowledged; no debug setting changes here.
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::handleMgLog(const KorFSMStateHandle& h, const eng::OptString&,
                                  const eng::OptString& dataJson) {
    // Logged in a separate method so that the log scope opened there ends before the answer is
    // sent, and only the game's own text is marked as the game's.
    onGameLog(dataJson);
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::onGameLog(const eng::OptString& dataJson) {
    eng::GameLogScope game;  // what the game sent through mgLog is its own line
    KorLogger::Debug(kTag, dataJson.value_or(""));
}

void MockAppKorFSMMG::handleGetNetStatus(const KorFSMStateHandle& h, const eng::OptString& state,
                                         const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "handleGetNetStatus {0} = {1}", state, dataJson);
    // A fixed answer: the real network is not examined.
    h.success(kNetStatusJson);
}

// Sample layout for the game view. Read as margins, the four rectangle values leave an area of
// 1040 by 1226: 1080 - 20 - 20 and 1296 - 40 - 30. They cannot be corner coordinates, since bottom
// (30) would then lie above top (40).
MockAppKorFSMMG::GameViewInfo MockAppKorFSMMG::onGetGameViewInfo() {
    GameViewInfo info;
    info.view_size.width = 1080;
    info.view_size.height = 1296;
    info.view_game_rect.left = 20;
    info.view_game_rect.top = 40;
    info.view_game_rect.right = 20;
    info.view_game_rect.bottom = 30;
    return info;
}

void MockAppKorFSMMG::handleGetGameViewInfo(const KorFSMStateHandle& h, const eng::OptString&,
                                            const eng::OptString&) {
    std::string json = onGetGameViewInfo().ToJson();
    KorLogger::Debug(kTag, json);
    h.success(json);
}

MockAppKorFSMMG::KorMGCfg MockAppKorFSMMG::onGetGameCfg() {
    // Answers with the model's own default values, so a changed default there changes what the
    // game is told.
    return KorMGCfg{};
}

void MockAppKorFSMMG::handleGetGameCfg(const KorFSMStateHandle& h, const eng::OptString&,
                                       const eng::OptString&) {
    std::string json = onGetGameCfg().ToJson();
    KorLogger::Debug(kTag, json);
    h.success(json);
}

void MockAppKorFSMMG::handleVibrate(const KorFSMStateHandle& h, const eng::OptString& state,
                                    const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "handleVibrate {0} = {1}", state, dataJson);
    h.success(RetCode::kSuccessJson);
}

// Built afresh for each command, so the addresses are those in force at that moment. Call it after
// the settings are filled, or the game receives empty addresses.
MockAppKorFSMMG::GameGetSDKInfo MockAppKorFSMMG::onGetSDKInfo() const {
    MgApiCfg api;
    api.game_login_url = MockAppCfg::kGameLoginUrl;
    api.app_server_info_url = MockAppCfg::kAppServerInfoUrl;
    api.game_login_discover_url = MockAppCfg::kGameLoginDiscoverUrl;

    GameGetSDKInfo info;
    info.env_type = MockAppCfg::kEnvType;
    info.language = MockAppCfg::kLanguage;
    info.wordLanguage = "zh-CN";
    // A JSON array written as text inside a string field, so the game has to parse it a second
    // time.
    info.asr_text_language_list = R"(["zh-CN"])";
    info.asr_number_language_list = R"(["zh-CN"])";
    info.sdk_version = MockAppCfg::kVersion;
    info.app_id = MockAppCfg::kAppId;
    info.platform = MockAppCfg::kPlatform;
    info.bundle_id = MockAppCfg::kBBundleId;
    info.kor_sdk_trace_id = MockAppCfg::kKorSdkTraceId;
    info.mg_id = mMgId;
    // The id is sent as a number and as text. One like 1559030313895714818 lies above 2^53
    // (9007199254740992), where a reader that stores numbers as doubles would lose digits.
    info.mg_id_str = std::to_string(mMgId);
    // Nested as JSON text, not as an object. The login and server-info addresses appear here and
    // again as fields of their own below, and both places must agree.
    info.mg_api_cfg = api.ToJson();
    info.app_server_info_url = MockAppCfg::kAppServerInfoUrl;
    info.game_login_url = MockAppCfg::kGameLoginUrl;
    return info;
}

void MockAppKorFSMMG::handleGetSDKInfo(const KorFSMStateHandle& h, const eng::OptString&,
                                       const eng::OptString&) {
    std::string json = onGetSDKInfo().ToJson();
    KorLogger::Debug(kTag, json);
    h.success(json);
}

void MockAppKorFSMMG::handleGetState(const KorFSMStateHandle& h, const eng::OptString& state,
                                     const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "handleGetState {0} = {1}", state, dataJson);
    // No state is kept to report, so the answer is the empty object text whatever was asked.
    h.success(kEmptyJson);
}

void MockAppKorFSMMG::handleNotifyGameLoadStarted(const KorFSMStateHandle& h, const eng::OptString& state,
                                                  const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "onGameLoadStarted {0} = {1}", state, dataJson);
    // The loading and start notices change nothing in the host; the answer merely completes the
    // game's command.
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::handleNotifyGameLoadCompleted(const KorFSMStateHandle& h, const eng::OptString& state,
                                                    const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "onGameLoadCompleted {0} = {1}", state, dataJson);
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::handleNotifyGameStarted(const KorFSMStateHandle& h, const eng::OptString& state,
                                              const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "onGameStarted {0} = {1}", state, dataJson);
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::handleExpireCode(const KorFSMStateHandle& h, const eng::OptString&,
                                       const eng::OptString&) {
    onExpireCode(h);
}

// Starts a fetch for a new code and answers the command regardless of how the fetch turns out. The
// game learns of success through the update-code event; a failure is only logged.
void MockAppKorFSMMG::onExpireCode(const KorFSMStateHandle& h) {
    eng::Component* runner = mono.Get();
    if (runner) {
        // The callback captures nothing from this object, so it stays valid if the object is
        // destroyed while the fetch runs. The routine itself belongs to the component that runs
        // it.
        runner->StartCoroutine(MockAppHttpAPI::getCode([](int32_t retCode, const std::string& code) {
            // Both tests are needed: a refusal may still carry a code, and a ret_code of 0 may
            // come with an empty one. On failure the previous code stays in place.
            if (retCode != 0 || code.empty()) {
                KorLogger::ErrorFormat(kTag, "onExpireCode getCode fail retCode = {0}", retCode);
                return;
            }
            // Stored before the event is raised, so a login command the game sends in reaction to
            // it already gets the new code.
            MockAppCfg::kCode = code;
            KorLogger::DebugFormat(kTag, "onExpireCode getCode code = {0}", eng::RedactValue(code));
            MockAppKorFSTAPP::notifyStateChange(FSMCommonState::kApp2MgStateUpdateCode,
                                                UpdateCodeModel(code).ToJson());
        }));
    } else {
        // The panel is gone: no component runs the fetch, so nothing can renew the code.
        KorLogger::Error(kTag, "onExpireCode getCode fail: no component to run the fetch");
    }
    // Sent even when no component could run the fetch, so the game's callback is not left waiting.
    h.success(kEmptyJson);
}

void MockAppKorFSMMG::handleGameASR(const KorFSMStateHandle&, const eng::OptString& state,
                                    const eng::OptString& dataJson) {
    // Speech-recognition notices are never answered.
    KorLogger::DebugFormat(kTag, "onGameASR {0} = {1}", state, dataJson);
}

// Uses the code currently stored and starts no fetch. Until one has succeeded the code is empty,
// and the login answer then carries it so.
MockAppKorFSMMG::GameLoginModel MockAppKorFSMMG::onLogin() const {
    GameLoginModel login;
    login.user_id = MockAppCfg::kUserId;
    login.room_id = MockAppCfg::kRoomId;
    login.mg_id = mMgId;
    login.mg_id_str = std::to_string(mMgId);
    login.code = MockAppCfg::kCode;
    login.app_id = MockAppCfg::kAppId;
    login.platform = MockAppCfg::kPlatform;
    login.bundle_id = MockAppCfg::kBBundleId;
    login.kor_sdk_trace_id = MockAppCfg::kKorSdkTraceId;
    return login;
}

void MockAppKorFSMMG::handleLogin(const KorFSMStateHandle& h, const eng::OptString& state,
                                  const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "handleLogin {0} = {1}", state, dataJson);
    h.success(onLogin().ToJson());
}

void MockAppKorFSMMG::handleGameNotifyStateChange(const KorFSMStateHandle& h, const eng::OptString& state,
                                                  const eng::OptString& dataJson) {
    // Logging is the only effect; the success answer below does not depend on what the state or
    // its data contain.
    onGameStateChange(state, dataJson);
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::onGameStateChange(const eng::OptString& state, const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "onGameStateChange state:{0} --dataJson:{1}", state, dataJson);
}

void MockAppKorFSMMG::handlePlayerNotifyStateChange(const KorFSMStateHandle& h, const eng::OptString& userId,
                                                    const eng::OptString& state,
                                                    const eng::OptString& dataJson) {
    // Handled like a game state, with the user id added to the log line so that changes of
    // different players can be told apart.
    onPlayerStateChange(userId, state, dataJson);
    h.success(RetCode::kSuccessJson);
}

void MockAppKorFSMMG::onPlayerStateChange(const eng::OptString& userId, const eng::OptString& state,
                                          const eng::OptString& dataJson) {
    KorLogger::DebugFormat(kTag, "onPlayerStateChange userId:{0} --state:{1} --dataJson:{2}", userId, state,
                           dataJson);
}

}  // namespace Kor::MockApp
