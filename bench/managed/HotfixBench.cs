// Managed side of bench_hotfix_games: loops of facade calls, and the delegate native code calls back.
using System;
using Kor.KorMGSDK;

namespace HotfixBench
{
    public class Target
    {
        public int total;
        public int Add(int v) { total += v; return total; }
    }

    public static class Loops
    {
        public static int Sink;
        // n calls of a facade operation that is a plain internal call.
        public static int GetVersion(int n)
        {
            int length = 0;
            for (int i = 0; i < n; i++) length += KorMGSDK.GetVersion().Length;
            return length;
        }
        // n game-to-app commands (mgLog without a callback) through the facade.
        public static void MgLog(int n)
        {
            for (int i = 0; i < n; i++) KorMGSDK.mgLog("{}", null);
        }
        public static object Callback() { return new Action<bool, string>((ok, json) => Sink += json.Length); }
    }
}
