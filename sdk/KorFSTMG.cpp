/*
 * Sends the game's commands to the host and routes the answers back to the callbacks that wait for
 * them. The methods generated from the command table all end in SendGameCustomCommand, which
 * checks the command, stores its callback under a new id and passes it to NativeBridge;
 * OnGameCustomCommandCallback later finds the callback by that id. The destroyed flag guards both
 * directions: it starts true, a load event clears it, and the game's own destroy-completed command
 * sets it.
 */
#include "sdk/KorFSTMG.h"

#include "sdk/FSMCommon.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/RetCode.h"

namespace Kor::KorMGSDK {

namespace {

const eng::OptString kGame{FSMCommon::kCmdTypeGame};
const eng::OptString kPlayer{FSMCommon::kCmdTypePlayer};
// A present value, not an absent one: SendGameCustomCommand refuses a command whose param is
// absent.
const eng::OptString kNoParam{""};
const eng::OptString kEmptyJson{"{}"};

// A fixed state of a command (the other commands take theirs from an argument).
eng::OptString Fixed(const char* state) {
    return eng::OptString(state);
}

// Without arguments the text is logged as it stands, never treated as a format pattern.
template <class... Args>
void LogOperation(std::string_view logged, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        KorLogger::Debug(KorFSTMG::kTag, logged);
    else
        KorLogger::DebugFormat(KorFSTMG::kTag, logged, args...);
}

}  // namespace

// Every row's params must declare a parameter named callback, as the body moves from it. Logging
// comes first, while the arguments are still intact.
#define KOR_FSTMG_DEFINE(op, params, args, logged, cmd, param, state, payload)  \
    void KorFSTMG::op(KOR_FACADE_PARAMS params) {                               \
        LogOperation(logged KOR_FACADE_LOG_ARGS args);                          \
        SendGameCustomCommand(cmd, param, state, payload, std::move(callback)); \
    }
KOR_FACADE_COMMANDS(KOR_FSTMG_DEFINE)
#undef KOR_FSTMG_DEFINE

void KorFSTMG::noitfyKorMGSDKGameObjectReady() {
    KorLogger::Debug(kTag, "noitfyKorMGSDKGameObjectReady");
    // Uses up an id but stores nothing, so the host's answer will find no callback. Going through
    // SendGameCustomCommand would fail before the first load event, when the destroyed flag is
    // still true.
    int64_t ctxId = AddAction(nullptr);
    NativeBridge::SendGameCustomCommand(ctxId, FSMCommon::kCmdTypeGame, "",
                                        FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady, "{}");
}

void KorFSTMG::setLogLevel(int32_t logLevel) {
    // Logged before the change, so the old level decides whether this line appears: going from 3
    // to 5 still writes it.
    KorLogger::DebugFormat(kTag, "setLogLevel logLevel = {0}", logLevel);
    KorLogger::setLogLevel(logLevel);
}

void KorFSTMG::HandleLoadGame(const LoadGameModel& model) {
    KorLogger::Debug(kTag, "HandleLoadGame");
    mMgId = model.MgId();
    // Dropped callbacks are not called, not even with a failure; a late answer to one of them
    // finds no entry.
    mCtxIdActonMap.clear();
    mIsGameDestroyed = false;
}

void KorFSTMG::HandleDestroyGame(const DestroyGameModel&) {
    KorLogger::Debug(kTag, "HandleDestroyGame");
    // The flag stays as it is so that the game can still send commands while shutting down, up to
    // its destroy-completed report.
    mCtxIdActonMap.clear();
}

void KorFSTMG::OnGameCustomCommandCallback(const GameCustomCommandCallbackModel& model) {
    KorLogger::DebugFormat(kTag,
                           "OnGameCustomCommandCallback mIsGameDestroyed = {0} state = {1} dataJson = {2}",
                           mIsGameDestroyed, model.State(), model.DataJson());
    // Taken out before any check, so the entry is gone on every path and the callback may itself
    // send commands that alter the map.
    GameCallback callback = PopAction(model.CtxId());
    if (mIsGameDestroyed) {
        KorLogger::WarnFormat(
            kTag, "OnGameCustomCommandCallback Game has Destroyed mgId={0} state={1} dataJson={2}", mMgId,
            model.State(), model.DataJson());
        // The host's result is replaced by a failure. This also applies to the answer to the
        // destroy-completed command, whose sending set the flag.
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
    // Set after the guard above, so this command itself still goes out and only later ones are
    // refused.
    if (state && *state == FSMCommonState::kMg2AppStateGameDestroyCompleted) mIsGameDestroyed = true;
    if (cmd && param && state && dataJson && !state->empty()) {
        // Stored before sending, so that an answer arriving during the bridge call already finds
        // its callback.
        int64_t ctxId = AddAction(std::move(callback));
        NativeBridge::SendGameCustomCommand(ctxId, *cmd, *param, *state, *dataJson);
        return;
    }
    KorLogger::WarnFormat(kTag, "SendGameCustomCommand cmd={0} param={1} state={2} dataJson={3}", cmd, param,
                          state, dataJson);
    // Refused commands use up no id and leave nothing in the map.
    if (callback) callback(false, RetCode::kFailInvalidParams);
}

int64_t KorFSTMG::AddAction(GameCallback callback) {
    int64_t ctxId = SdkState::Get().commandIds.GenId();
    // Only callable functions are stored, so a missing entry means no callback was given, or it
    // was already taken or dropped.
    if (callback) mCtxIdActonMap.emplace(ctxId, std::move(callback));
    return ctxId;
}

GameCallback KorFSTMG::PopAction(int64_t ctxId) {
    auto it = mCtxIdActonMap.find(ctxId);
    if (it == mCtxIdActonMap.end()) return nullptr;
    // Moved out before the erase, which destroys the stored function. A second answer with the
    // same id gets an empty callback.
    GameCallback callback = std::move(it->second);
    mCtxIdActonMap.erase(it);
    return callback;
}

}  // namespace Kor::KorMGSDK
