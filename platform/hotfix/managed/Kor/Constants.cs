namespace Kor.KorMGSDK
{
    // The protocol vocabulary; the values equal the native SDK's (a test compares them).
    public static class FSMCommon
    {
        public const string kCmdTypeGame = "game";
        public const string kCmdTypePlayer = "player";
    }

    public static class FSMCommonState
    {
        public const string kApp2MgStateNotifyNetStatus = "a2ms-notify-net-status";
        public const string kApp2MgStateNotifyLoadGame = "a2ms-notify-load-game";
        public const string kApp2MgStateNotifyDestroyGame = "a2ms-notify-destroy-game";
        public const string kApp2MgStateNotifyPauseGame = "a2ms-notify-pause-game";
        public const string kApp2MgStateNotifyResumeGame = "a2ms-notify-resume-game";
        public const string kMg2AppStateGetNetStatus = "m2as-get-net-status";
        public const string kMg2AppStateGetGameViewInfo = "m2as-get-game-view-info";
        public const string kMg2AppStateGetGameCfg = "m2as-get-game-cfg";
        public const string kMg2AppStateVibrate = "m2as-vibrate";
        public const string kMg2AppStateGetSDKInfo = "m2as-get-sdk-info";
        public const string kMg2AppStateGetState = "m2as-get-state";
        public const string kMg2AppStateNotifyGameLoadStarted = "m2as-notify-game-load-started";
        public const string kMg2AppStateNotifyGameLoadCompleted = "m2as-notify-game-load-completed";
        public const string kMg2AppStateNotifyGameStarted = "m2as-notify-game-started";
        public const string kMg2AppStateSetDebug = "m2as-set-debug";
        public const string kMg2AppStateMGLog = "m2as-mg-log";
        public const string kMg2AppStateKorMGSDKGameObjectReady = "m2as-kor-mg-sdk-game-object-ready";
        public const string kMg2AppStateGameAsr = "mg_common_game_asr";
        public const string kMg2AppStateGameDestroyCompleted = "m2as-game-destroy-completed";
        public const string kApp2MgStateUpdateCode = "a2ms-update-code";
        public const string kMg2AppStateLogin = "m2as-login";
        public const string kMg2AppStateExpireCode = "m2as-expire-code";
    }

    public static class RetCode
    {
        public const string kSuccessJson = "{\"retCode\":0, \"retMsg\":\"success\"}";
        public const string kFailNotImplementJson = "{\"retCode\":-1, \"retMsg\":\"not implement\"}";
        public const string kFailInvalidParams = "{\"retCode\":-1, \"retMsg\":\"params invalid\"}";
        public const string kFailGameHasDestroyed = "{\"retCode\":-1, \"retMsg\":\"Game has destroyed\"}";
        public const int kSuccess = 0;
        public const int kFail = -1;
    }

    public static class UnityFrameworkType
    {
        public const int kTypeTolua = 1;
        public const int kTypeXlua = 2;
        public const int kTypeSlua = 3;
        public const int kTypeILRuntime = 4;
    }

    public static class KorMGSDKVersion
    {
        public const string kVersion = "0.0.0.0";
        public const string kVersionAlias = "v0.0.0.0-tolua";
        public const string kVersionFileName = "v0.0.0.0";
    }
}
