using System;
using System.Runtime.CompilerServices;

namespace Kor.KorMGSDK
{
    // The SDK's static facade for hot-fix games: the same operations as the native facade. Every answer of the
    // host reaches the callback once, as (success, answer JSON); a null callback ignores the answer. Null texts
    // arrive as absent texts: the SDK answers such a request with RetCode.kFailInvalidParams.
    public static class KorMGSDK
    {
        public const string kTag = "KorMGSDK";

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetVersion();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetVersionAlias();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setLogLevel(int level);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setDebug(bool debug, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void mgLog(string dataJson, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void expireCode(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void login(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void getNetStatus(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void getGameViewInfo(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void getGameCfg(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void vibrate(int milliseconds, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void getSDKInfo(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void getState(string state, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void notifyGameLoadStarted(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void notifyGameLoadCompleted(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void notifyGameStarted(string dataJson, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void notifyGameStateChange(string state, string dataJson, Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void notifyPlayerStateChange(string userId, string state, string dataJson, Action<bool, string> callback);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnNotifyNetStatus(Action<string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnUpdateCode(Action<string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnStateChange(Action<string, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnNotifyDestroyGame(Action<string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnPauseGame(Action<string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setOnResumeGame(Action<string> callback);

        // Inject operations of an in-process host (desktop); on Android they only warn.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SendAppCustomCommandEvent(string json);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SendGameCustomCommandCallback(string json);
    }
}
