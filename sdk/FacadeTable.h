// The SDK facade, declared once. Every binding of the facade is produced from the lists below: the command
// channel's operations (KorFSTMG), the static facade's forwarding (KorMGSDK), the Lua bindings, the hot-fix
// assembly's internal calls; the managed declarations (Kor/KorMGSDK.cs) are checked against them by a test.
// Adding a command is one row in KOR_FACADE_COMMANDS (and its managed declaration, which the test demands).
//
// KOR_FACADE_COMMANDS(X): the game-to-app commands. Columns:
//   operation   the name of the operation, on the channel and on the facade
//   parameters  its arguments before the callback, as a parameter list (of BoolArg, IntArg, TextArg)
//   arguments   the same arguments by name
//   logged      the debug line written first; its placeholders take the arguments in order
//   cmd         the command type (kGame, kPlayer)
//   param       the command's parameter (kNoParam, or an argument)
//   state       the command's state (Fixed(state), or an argument)
//   payload     the command's payload: kEmptyJson, an argument, or a payload model made of arguments
// Every command takes a game callback last (GameCallback: success, the answer's JSON; may be empty). The
// channel refuses a command with an absent cmd, param, state or payload, or an empty state.
//
// KOR_FACADE_EVENTS(X): the registrations of event callbacks, forwarded to the event channel's setter of the
// same name. Columns: operation, callback kind (EventCallback: one text; StateChangeCallback: two texts).
//
// KOR_FACADE_OTHERS(X): the rest of the static facade, written out by hand in KorMGSDK (operation only).
#pragma once

#include <cstdint>

#include "platform/engine/OptString.h"

namespace Kor::KorMGSDK {

// Argument kinds of the facade: a boolean, a 32-bit integer, a text that a script may pass as nil.
using BoolArg = bool;
using IntArg = int32_t;
using TextArg = const eng::OptString&;

}  // namespace Kor::KorMGSDK

// clang-format off
#define KOR_FACADE_COMMANDS(X) \
    X(setDebug, (BoolArg debug), (debug), "setDebug debug = {0}",                                                                                                                \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateSetDebug), SetDebugModel(debug).ToJson())                                                                               \
    X(mgLog, (TextArg dataJson), (dataJson), "mgLog dataJson = {0}",                                                                                                             \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateMGLog), dataJson)                                                                                                       \
    X(expireCode, (), (), "expireCode",                                                                                                                                          \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateExpireCode), kEmptyJson)                                                                                                \
    X(login, (), (), "login",                                                                                                                                                    \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateLogin), kEmptyJson)                                                                                                     \
    X(getNetStatus, (), (), "getNetStatus",                                                                                                                                      \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateGetNetStatus), kEmptyJson)                                                                                              \
    X(getGameViewInfo, (), (), "getGameViewInfo",                                                                                                                                \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateGetGameViewInfo), kEmptyJson)                                                                                           \
    X(getGameCfg, (), (), "getGameCfg",                                                                                                                                          \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateGetGameCfg), kEmptyJson)                                                                                                \
    X(vibrate, (IntArg milliseconds), (milliseconds), "vibrate milliseconds = {0}",                                                                                              \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateVibrate), VibrateModel(milliseconds).ToJson())                                                                          \
    X(getSDKInfo, (), (), "getSDKInfo",                                                                                                                                          \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateGetSDKInfo), kEmptyJson)                                                                                                \
    X(getState, (TextArg state), (state), "getState state = {0}",                                                                                                                \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateGetState), GetStateModel(state).ToJson())                                                                               \
    X(notifyGameLoadStarted, (), (), "notifyGameLoadStarted",                                                                                                                    \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateNotifyGameLoadStarted), kEmptyJson)                                                                                     \
    X(notifyGameLoadCompleted, (), (), "notifyGameLoadCompleted",                                                                                                                \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateNotifyGameLoadCompleted), kEmptyJson)                                                                                   \
    X(notifyGameStarted, (TextArg dataJson), (dataJson), "notifyGameStarted dataJson = {0}",                                                                                     \
      kGame, kNoParam, Fixed(FSMCommonState::kMg2AppStateNotifyGameStarted), dataJson)                                                                                           \
    X(notifyGameStateChange, (TextArg state, TextArg dataJson), (state, dataJson), "notifyGameStateChange state = {0} dataJson = {1}",                                           \
      kGame, kNoParam, state, dataJson)                                                                                                                                          \
    X(notifyPlayerStateChange, (TextArg userId, TextArg state, TextArg dataJson), (userId, state, dataJson), "notifyPlayerStateChange userId = {0} state = {1} dataJson = {2}",  \
      kPlayer, userId, state, dataJson)

#define KOR_FACADE_EVENTS(X)                 \
    X(setOnNotifyNetStatus, EventCallback)   \
    X(setOnUpdateCode, EventCallback)        \
    X(setOnStateChange, StateChangeCallback) \
    X(setOnNotifyDestroyGame, EventCallback) \
    X(setOnPauseGame, EventCallback)         \
    X(setOnResumeGame, EventCallback)

#define KOR_FACADE_OTHERS(X)         \
    X(GetVersion)                    \
    X(GetVersionAlias)               \
    X(setLogLevel)                   \
    X(SendAppCustomCommandEvent)     \
    X(SendGameCustomCommandCallback)
// clang-format on

// Helpers of the producers, applied to a row's parenthesised lists: `KOR_FACADE_PARAMS params` is the
// parameter list with the callback, `KOR_FACADE_FORWARD args` the arguments passed on (the callback moved),
// `KOR_FACADE_LOG_ARGS args` the log line's arguments after its format.
#define KOR_FACADE_PARAMS(...) __VA_ARGS__ __VA_OPT__(, ) GameCallback callback
#define KOR_FACADE_FORWARD(...) __VA_ARGS__ __VA_OPT__(, ) std::move(callback)
#define KOR_FACADE_LOG_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
