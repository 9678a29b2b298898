// The state strings of the protocol, in declaration order. "a2ms-" states travel from the app to the game,
// "m2as-" states (and "mg_common_game_asr") from the game to the app. Any other state is legal too: unknown
// app-to-game states reach the game's generic state-change callback.
#pragma once

namespace Kor::KorMGSDK {

struct FSMCommonState {
    static constexpr const char* kApp2MgStateNotifyNetStatus = "a2ms-notify-net-status";
    static constexpr const char* kApp2MgStateNotifyLoadGame = "a2ms-notify-load-game";
    static constexpr const char* kApp2MgStateNotifyDestroyGame = "a2ms-notify-destroy-game";
    static constexpr const char* kApp2MgStateNotifyPauseGame = "a2ms-notify-pause-game";
    static constexpr const char* kApp2MgStateNotifyResumeGame = "a2ms-notify-resume-game";
    static constexpr const char* kMg2AppStateGetNetStatus = "m2as-get-net-status";
    static constexpr const char* kMg2AppStateGetGameViewInfo = "m2as-get-game-view-info";
    static constexpr const char* kMg2AppStateGetGameCfg = "m2as-get-game-cfg";
    static constexpr const char* kMg2AppStateVibrate = "m2as-vibrate";
    static constexpr const char* kMg2AppStateGetSDKInfo = "m2as-get-sdk-info";
    static constexpr const char* kMg2AppStateGetState = "m2as-get-state";
    static constexpr const char* kMg2AppStateNotifyGameLoadStarted = "m2as-notify-game-load-started";
    static constexpr const char* kMg2AppStateNotifyGameLoadCompleted = "m2as-notify-game-load-completed";
    static constexpr const char* kMg2AppStateNotifyGameStarted = "m2as-notify-game-started";
    static constexpr const char* kMg2AppStateSetDebug = "m2as-set-debug";
    static constexpr const char* kMg2AppStateMGLog = "m2as-mg-log";
    static constexpr const char* kMg2AppStateKorMGSDKGameObjectReady = "m2as-kor-mg-sdk-game-object-ready";
    static constexpr const char* kMg2AppStateGameAsr = "mg_common_game_asr";
    static constexpr const char* kMg2AppStateGameDestroyCompleted = "m2as-game-destroy-completed";
    static constexpr const char* kApp2MgStateUpdateCode = "a2ms-update-code";
    static constexpr const char* kMg2AppStateLogin = "m2as-login";
    static constexpr const char* kMg2AppStateExpireCode = "m2as-expire-code";
};

}  // namespace Kor::KorMGSDK
