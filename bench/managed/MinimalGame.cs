// The smallest game the launcher runs: Main makes one facade call, Quit none. Its load/destroy cycles show what
// the launcher itself costs per cycle, apart from what a game's own code makes the runtime keep.
using Kor.KorMGSDK;

public class main
{
    public static void Main(string json, object domain) { KorMGSDK.GetVersionAlias(); }
    public static void Quit(string json) { }
}
