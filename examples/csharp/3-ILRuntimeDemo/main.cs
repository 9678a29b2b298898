// Sample hot-fix game: registers every event callback, calls every facade operation while it loads, reports
// each answer to the host through mgLog, and tells the host when it has torn itself down. It also runs a
// routine on the SDK's routine host and makes a class by name through HotFixFunctionHelper.
#pragma warning disable 0649  // fields filled by JsonMapper
using System;
using System.Collections;
using Kor.KorCPP;
using Kor.KorMGSDK;
using KorEngine;

public class main
{
    private const string TAG = "ILRuntimeDemo";

    private static long s_MgId;
    private static int s_Answers;

    private class LoadRequest
    {
        public long mgId;
        public int unityFrameworkType;
        public string gamePath;
    }

    private class Answer
    {
        public string op;
        public bool ok;
        public string answer;
    }

    private class EventReport
    {
        public string @event;
        public string data;
    }

    private class GameStarted
    {
        public long mgId;
    }

    private class AsrText
    {
        public string text;
    }

    // Every answer of the host is reported back through mgLog; mgLog's own answers are only counted.
    private static Action<bool, string> Report(string what)
    {
        return (ok, json) =>
        {
            s_Answers++;
            KorMGSDK.mgLog(JsonMapper.ToJson(new Answer { op = what, ok = ok, answer = json }), (a, b) => { });
        };
    }

    private static Action<string> OnEvent(string name)
    {
        return data =>
        {
            KorLogger.DebugFormat(TAG, "{0} data = {1}", name, data);
            KorMGSDK.mgLog(JsonMapper.ToJson(new EventReport { @event = name, data = data }), null);
        };
    }

    private static void CallEveryOperation()
    {
        KorMGSDK.notifyGameLoadStarted(Report("notifyGameLoadStarted"));
        KorMGSDK.login(Report("login"));
        KorMGSDK.getNetStatus(Report("getNetStatus"));
        KorMGSDK.getGameViewInfo(Report("getGameViewInfo"));
        KorMGSDK.getGameCfg(Report("getGameCfg"));
        KorMGSDK.getSDKInfo(Report("getSDKInfo"));
        KorMGSDK.getState("playing", Report("getState"));
        KorMGSDK.setDebug(true, Report("setDebug"));
        KorMGSDK.vibrate(100, Report("vibrate"));
        KorMGSDK.notifyGameLoadCompleted(Report("notifyGameLoadCompleted"));
        KorMGSDK.notifyGameStarted(JsonMapper.ToJson(new GameStarted { mgId = s_MgId }), Report("notifyGameStarted"));
        KorMGSDK.notifyGameStateChange(FSMCommonState.kMg2AppStateGameAsr, JsonMapper.ToJson(new AsrText { text = "hello" }),
                                       Report("asr"));
        KorMGSDK.notifyPlayerStateChange("player-1", "mg_player_ready", "{}", Report("notifyPlayerStateChange"));
        KorMGSDK.expireCode(Report("expireCode"));
    }

    // Counts frames on the routine host, then says how many passed.
    private static IEnumerator Heartbeat(int frames)
    {
        for (int i = 1; i <= frames; i++)
        {
            yield return null;
            KorLogger.DebugFormat(TAG, "heartbeat {0}", i);
        }
        KorLogger.Debug(TAG, "heartbeat done");
    }

    public static void Main(string json, object domain)
    {
        LoadRequest load = JsonMapper.ToObject<LoadRequest>(json);
        s_MgId = load.mgId;
        s_Answers = 0;
        KorLogger.DebugFormat(TAG, "Main mgId = {0} version = {1}", load.mgId, KorMGSDK.GetVersionAlias());

        HotFixFunctionHelper.Init(domain);
        object greeter = HotFixFunctionHelper.InstantiateObject("Greeter", new object[] { "main" });
        object greeting = HotFixFunctionHelper.DoFunction(greeter, "Greeter", "Greet", new object[] { "host" });
        KorLogger.DebugFormat(TAG, "made by name: {0}", greeting);
        HotFixFunctionHelper.DoCoroutine(Heartbeat(2));

        KorMGSDK.setOnNotifyNetStatus(OnEvent("net-status"));
        KorMGSDK.setOnUpdateCode(OnEvent("update-code"));
        KorMGSDK.setOnPauseGame(OnEvent("pause"));
        KorMGSDK.setOnResumeGame(OnEvent("resume"));
        KorMGSDK.setOnStateChange((state, data) =>
        {
            KorLogger.DebugFormat(TAG, "state change {0} data = {1}", state, data);
            KorMGSDK.mgLog(JsonMapper.ToJson(new EventReport { @event = state, data = data }), null);
        });
        KorMGSDK.setOnNotifyDestroyGame(data =>
        {
            KorLogger.Debug(TAG, "destroy requested");
            KorMGSDK.notifyGameStateChange(FSMCommonState.kMg2AppStateGameDestroyCompleted, data, null);
        });
        CallEveryOperation();
    }

    public static void Quit(string json)
    {
        KorLogger.DebugFormat(TAG, "Quit {0} answers = {1}", json, s_Answers);
    }
}

namespace HotFixCodePP
{
    // Made by name from main.Main.
    public class Greeter
    {
        private readonly string _name;

        public Greeter() : this("anonymous") { }
        public Greeter(string name) { _name = name; }

        public string Greet(string who) { return "hello " + who + " from " + _name; }
    }
}
