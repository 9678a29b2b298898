// The managed work of the C# sample game, without the SDK: the bare Mono sequence of the benchmarks runs it,
// so that its resident-set growth compares with the launcher's on the same kind of work. Main maps the load
// request from JSON onto an object by reflection, makes a class by name and calls a method of it by name,
// makes the delegates the sample hands to the SDK (kept, as the SDK keeps them), formats its log lines and
// writes two objects back as JSON; the routine is stepped from native code, as the engine steps the sample's.
#pragma warning disable 0649  // fields filled by reflection
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using System.Text;

public class main
{
    private static long s_MgId;
    private static int s_Answers;
    private static IEnumerator s_Routine;
    private static readonly List<Delegate> s_Kept = new List<Delegate>();

    private class LoadRequest
    {
        public long mgId;
        public int unityFrameworkType;
        public string gamePath;
    }

    private class GameStarted
    {
        public long mgId;
    }

    private class AsrText
    {
        public string text;
    }

    // A flat JSON object ({"name":value,...}) onto the public fields of a new instance.
    private static object FromJson(string json, Type type)
    {
        object o = Activator.CreateInstance(type);
        string body = json.Trim().TrimStart('{').TrimEnd('}');
        foreach (string member in body.Split(','))
        {
            string[] kv = member.Split(new[] { ':' }, 2);
            if (kv.Length != 2) continue;
            FieldInfo f = type.GetField(kv[0].Trim().Trim('"'));
            if (f == null) continue;
            string v = kv[1].Trim();
            if (f.FieldType == typeof(string)) f.SetValue(o, v.Trim('"'));
            else f.SetValue(o, Convert.ChangeType(long.Parse(v), f.FieldType));
        }
        return o;
    }

    private static string ToJson(object o)
    {
        var sb = new StringBuilder("{");
        foreach (FieldInfo f in o.GetType().GetFields())
        {
            if (sb.Length > 1) sb.Append(',');
            object v = f.GetValue(o);
            sb.Append('"').Append(f.Name).Append("\":");
            if (v is string) sb.Append('"').Append(v).Append('"');
            else sb.Append(v);
        }
        return sb.Append('}').ToString();
    }

    private static void Keep(Delegate d) { s_Kept.Add(d); }

    private static Action<bool, string> Report(string what)
    {
        return (ok, json) => { s_Answers++; };
    }

    private static Action<string> OnEvent(string name)
    {
        return data => { string.Format("{0} data = {1}", name, data); };
    }

    private static IEnumerator Heartbeat(int frames)
    {
        for (int i = 1; i <= frames; i++)
        {
            yield return null;
            string.Format("heartbeat {0}", i);
        }
    }

    public static void Main(string json, object domain)
    {
        s_Kept.Clear();
        LoadRequest load = (LoadRequest)FromJson(json, typeof(LoadRequest));
        s_MgId = load.mgId;
        s_Answers = 0;
        string.Format("Main mgId = {0} version = {1}", load.mgId, "1.0");

        Type greeterType = Type.GetType("HotFixCodePP.Greeter");
        object greeter = Activator.CreateInstance(greeterType, new object[] { "main" });
        object greeting = greeterType.GetMethod("Greet").Invoke(greeter, new object[] { "host" });
        string.Format("made by name: {0}", greeting);
        s_Routine = Heartbeat(2);

        foreach (string e in new[] { "net-status", "update-code", "pause", "resume" }) Keep(OnEvent(e));
        Keep(new Action<string, string>((state, data) => { string.Format("state change {0} data = {1}", state, data); }));
        Keep(new Action<string>(data => { }));
        foreach (string op in new[] { "notifyGameLoadStarted", "login", "getNetStatus", "getGameViewInfo", "getGameCfg",
                                      "getSDKInfo", "getState", "setDebug", "vibrate", "notifyGameLoadCompleted",
                                      "notifyGameStarted", "asr", "notifyPlayerStateChange", "expireCode" })
            Keep(Report(op));
        Keep(new Action<string>(s => { }));
        ToJson(new GameStarted { mgId = s_MgId });
        ToJson(new AsrText { text = "hello" });
    }

    public static IEnumerator Routine() { return s_Routine; }

    public static void Quit(string json)
    {
        string.Format("Quit {0} answers = {1}", json, s_Answers);
    }
}

namespace HotFixCodePP
{
    public class Greeter
    {
        private readonly string _name;

        public Greeter() : this("anonymous") { }
        public Greeter(string name) { _name = name; }

        public string Greet(string who) { return "hello " + who + " from " + _name; }
    }
}
