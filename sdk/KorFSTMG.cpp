#include "sdk/KorFSTMG.h"

#include "sdk/FSMCommon.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/NativeBridge.h"
#include "sdk/RetCode.h"

namespace Kor::KorMGSDK {

namespace {

const eng::OptString kGame{FSMCommon::kCmdTypeGame};
const eng::OptString kPlayer{FSMCommon::kCmdTypePlayer};
const eng::OptString kNoParam{""};
const eng::OptString kEmptyJson{"{}"};

eng::OptString State(const char* state) {
    return eng::OptString(state);
}

}  // namespace

void KorFSTMG::setDebug(bool debug, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "setDebug debug = {0}", debug);
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateSetDebug),
                          SetDebugModel(debug).ToJson(), std::move(callback));
}

void KorFSTMG::mgLog(const eng::OptString& dataJson, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "mgLog dataJson = {0}", dataJson);
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateMGLog), dataJson,
                          std::move(callback));
}

void KorFSTMG::expireCode(GameCallback callback) {
    KorLogger::Debug(kTag, "expireCode");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateExpireCode), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::login(GameCallback callback) {
    KorLogger::Debug(kTag, "login");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateLogin), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::getNetStatus(GameCallback callback) {
    KorLogger::Debug(kTag, "getNetStatus");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateGetNetStatus), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::getGameViewInfo(GameCallback callback) {
    KorLogger::Debug(kTag, "getGameViewInfo");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateGetGameViewInfo), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::getGameCfg(GameCallback callback) {
    KorLogger::Debug(kTag, "getGameCfg");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateGetGameCfg), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::vibrate(int32_t milliseconds, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "vibrate milliseconds = {0}", milliseconds);
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateVibrate),
                          VibrateModel(milliseconds).ToJson(), std::move(callback));
}

void KorFSTMG::getSDKInfo(GameCallback callback) {
    KorLogger::Debug(kTag, "getSDKInfo");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateGetSDKInfo), kEmptyJson,
                          std::move(callback));
}

void KorFSTMG::getState(const eng::OptString& state, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "getState state = {0}", state);
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateGetState),
                          GetStateModel(state).ToJson(), std::move(callback));
}

void KorFSTMG::notifyGameLoadStarted(GameCallback callback) {
    KorLogger::Debug(kTag, "notifyGameLoadStarted");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateNotifyGameLoadStarted),
                          kEmptyJson, std::move(callback));
}

void KorFSTMG::notifyGameLoadCompleted(GameCallback callback) {
    KorLogger::Debug(kTag, "notifyGameLoadCompleted");
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateNotifyGameLoadCompleted),
                          kEmptyJson, std::move(callback));
}

void KorFSTMG::notifyGameStarted(const eng::OptString& dataJson, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "notifyGameStarted dataJson = {0}", dataJson);
    SendGameCustomCommand(kGame, kNoParam, State(FSMCommonState::kMg2AppStateNotifyGameStarted), dataJson,
                          std::move(callback));
}

void KorFSTMG::notifyGameStateChange(const eng::OptString& state, const eng::OptString& dataJson,
                                     GameCallback callback) {
    KorLogger::DebugFormat(kTag, "notifyGameStateChange state = {0} dataJson = {1}", state, dataJson);
    SendGameCustomCommand(kGame, kNoParam, state, dataJson, std::move(callback));
}

void KorFSTMG::notifyPlayerStateChange(const eng::OptString& userId, const eng::OptString& state,
                                       const eng::OptString& dataJson, GameCallback callback) {
    KorLogger::DebugFormat(kTag, "notifyPlayerStateChange userId = {0} state = {1} dataJson = {2}", userId,
                           state, dataJson);
    SendGameCustomCommand(kPlayer, userId, state, dataJson, std::move(callback));
}

void KorFSTMG::noitfyKorMGSDKGameObjectReady() {
    KorLogger::Debug(kTag, "noitfyKorMGSDKGameObjectReady");
    int64_t ctxId = AddAction(nullptr);
    NativeBridge::SendGameCustomCommand(ctxId, FSMCommon::kCmdTypeGame, "",
                                        FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady, "{}");
}

void KorFSTMG::setLogLevel(int32_t logLevel) {
    KorLogger::DebugFormat(kTag, "setLogLevel logLevel = {0}", logLevel);
    KorLogger::setLogLevel(logLevel);
}

void KorFSTMG::HandleLoadGame(const LoadGameModel& model) {
    KorLogger::Debug(kTag, "HandleLoadGame");
    mMgId = model.MgId();
    mCtxIdActonMap.clear();
    mIsGameDestroyed = false;
}

void KorFSTMG::HandleDestroyGame(const DestroyGameModel&) {
    KorLogger::Debug(kTag, "HandleDestroyGame");
    mCtxIdActonMap.clear();
}

void KorFSTMG::OnGameCustomCommandCallback(const GameCustomCommandCallbackModel& model) {
    KorLogger::DebugFormat(kTag,
                           "OnGameCustomCommandCallback mIsGameDestroyed = {0} state = {1} dataJson = {2}",
                           mIsGameDestroyed, model.State(), model.DataJson());
    GameCallback callback = PopAction(model.CtxId());
    if (mIsGameDestroyed) {
        KorLogger::WarnFormat(
            kTag, "OnGameCustomCommandCallback Game has Destroyed mgId={0} state={1} dataJson={2}", mMgId,
            model.State(), model.DataJson());
        if (callback) callback(false, RetCode::kFailGameHasDestroyed);
        return;
    }
    if (!callback) {
        KorLogger::DebugFormat(kTag, "OnGameCustomCommandCallback Game not implement state={0} callback",
                               model.State());
        return;
    }
    callback(model.IsSuccess(), model.DataJson());
}

void KorFSTMG::SendGameCustomCommand(const eng::OptString& cmd, const eng::OptString& param,
                                     const eng::OptString& state, const eng::OptString& dataJson,
                                     GameCallback callback) {
    KorLogger::DebugFormat(kTag, "SendGameCustomCommand cmd = {0} param = {1} state = {2} dataJson = {3}",
                           cmd, param, state, dataJson);
    if (mIsGameDestroyed) {
        KorLogger::ErrorFormat(
            kTag,
            "SendGameCustomCommand Game has Destroyed mgId={0} cmd={1} param={2} state={3} "
            "dataJson={4}",
            mMgId, cmd, param, state, dataJson);
        if (callback) callback(false, RetCode::kFailGameHasDestroyed);
        return;
    }
    if (state && *state == FSMCommonState::kMg2AppStateGameDestroyCompleted) mIsGameDestroyed = true;
    if (cmd && param && state && dataJson && !state->empty()) {
        int64_t ctxId = AddAction(std::move(callback));
        NativeBridge::SendGameCustomCommand(ctxId, *cmd, *param, *state, *dataJson);
        return;
    }
    KorLogger::WarnFormat(kTag, "SendGameCustomCommand cmd={0} param={1} state={2} dataJson={3}", cmd, param,
                          state, dataJson);
    if (callback) callback(false, RetCode::kFailInvalidParams);
}

int64_t KorFSTMG::AddAction(GameCallback callback) {
    int64_t ctxId = mIdGenerator.GenId();
    if (callback) mCtxIdActonMap.emplace(ctxId, std::move(callback));
    return ctxId;
}

GameCallback KorFSTMG::PopAction(int64_t ctxId) {
    auto it = mCtxIdActonMap.find(ctxId);
    if (it == mCtxIdActonMap.end()) return nullptr;
    GameCallback callback = std::move(it->second);
    mCtxIdActonMap.erase(it);
    return callback;
}

}  // namespace Kor::KorMGSDK
