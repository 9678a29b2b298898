// A game whose behaviour is chosen by the name of its directory (the part after "hf-"): the launcher tests copy
// it into directories named for the fault they check.
using System;
using Kor.KorCPP;
using Kor.KorMGSDK;

public class main
{
    private class Request
    {
        public string gamePath = "";
    }

    private static string Mode(string json)
    {
        string path = JsonMapper.ToObject<Request>(json).gamePath;
        int at = path.LastIndexOf("hf-", StringComparison.Ordinal);
        return at < 0 ? "" : path.Substring(at + 3);
    }

    private static void Fail(string message)
    {
        throw new InvalidOperationException(message);
    }

    public static void Main(string json, object domain)
    {
        string mode = Mode(json);
        KorLogger.DebugFormat("FaultGame", "Main mode = {0} domain = {1}", mode, domain);
        if (mode == "main-throws") Fail("boom in main");
        if (mode == "callback-throws")
            KorMGSDK.login((ok, answer) => { Fail("callback failed: " + answer); });
        if (mode == "null-strings")
        {
            KorMGSDK.mgLog(null, (ok, answer) => KorMGSDK.mgLog("nil-answer:" + answer, null));
            KorMGSDK.getState(null, (ok, answer) => KorMGSDK.mgLog("nil-state:" + answer, null));
            KorMGSDK.notifyGameStarted(null, (ok, answer) => KorMGSDK.mgLog("nil-started:" + answer, null));
            KorMGSDK.notifyGameStateChange(null, "{}", (ok, answer) => KorMGSDK.mgLog("nil-change:" + answer, null));
            KorMGSDK.notifyPlayerStateChange(null, null, null, (ok, answer) => KorMGSDK.mgLog("nil-player:" + answer, null));
            KorMGSDK.login(null);
            KorMGSDK.setOnPauseGame(null);
            KorLogger.Debug(null, null);
            KorLogger.DebugFormat("FaultGame", null, null, "x");
            KorLogger.DebugFormat("FaultGame", "null arg [{0}] [{1}]", null, 7);
            KorMGSDK.SendAppCustomCommandEvent(null);
            KorMGSDK.mgLog("null-strings-done", null);
        }
        if (mode == "unregistered-shape")
            KorMGSDK.setOnPauseGame(data => { });
    }

    public static void Quit(string json)
    {
        if (Mode(json) == "quit-throws") Fail("boom in quit");
        KorLogger.Debug("FaultGame", "Quit");
    }
}
