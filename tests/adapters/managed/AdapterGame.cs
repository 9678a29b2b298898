// Hot-fix classes driven by the component adapters, in C#. Each notes what happened in Probe's journal.
using System;
using System.Text;
using KorEngine;
using KorEngine.Networking;

namespace HotFixCodePP
{
    public static class Probe
    {
        private static readonly StringBuilder s_Journal = new StringBuilder();
        public static string uid = "ann";

        public static void Note(string s) { s_Journal.Append(s).Append(';'); }
        public static string TakeJournal() { string s = s_Journal.ToString(); s_Journal.Length = 0; return s; }
        public static void SetUid(string u) { uid = u; }

        // The server's interest policy chosen by name; an unknown name or a bad view changes nothing.
        public static string Interest()
        {
            string seen = NetworkServer.Interest;
            seen += " " + NetworkServer.SetInterest("grid", 100f, 25f) + ":" + NetworkServer.Interest;
            seen += " " + NetworkServer.SetInterest("distance", 30f, 0f) + ":" + NetworkServer.Interest;
            seen += " " + NetworkServer.SetInterest("everything", 30f, 0f) + ":" + NetworkServer.Interest;
            seen += " " + NetworkServer.SetInterest("grid", 0f, 0f) + ":" + NetworkServer.Interest;
            seen += " " + NetworkServer.SetInterest("none", 0f, 0f) + ":" + NetworkServer.Interest;
            return seen;
        }

        // The three list kinds from C#, and the reads past their ends.
        public static string Lists()
        {
            var s = new SyncListString();
            s.Add("b"); s.Insert(0, "a"); s.Add("c"); s[2] = "C"; s.RemoveAt(1);
            var f = new SyncListFloat();
            f.Add(1.5f); f[0] = 2.5f;
            var i = new SyncListInt();
            i.Add(3); i.Clear(); i.Add(4);
            string faults = "";
            try { i[1] = 0; } catch (ArgumentOutOfRangeException) { faults += "set;"; }
            try { s.Insert(5, "x"); } catch (ArgumentOutOfRangeException) { faults += "insert;"; }
            try { var x = f[-1]; faults += x; } catch (ArgumentOutOfRangeException) { faults += "get;"; }
            return s.Count + ":" + s[0] + s[1] + " " + f[0] + " " + i.Count + ":" + i[0] + " " + faults;
        }

        // The writer's forms read back by the reader.
        public static string RoundTrip()
        {
            var w = new NetworkWriter();
            w.WriteInt(-7); w.WriteBool(true); w.WriteString("hé"); w.WriteString(null); w.WriteFloat(0.25f); w.WriteULong(1UL << 40);
            var r = new NetworkReader(w.ToArray());
            string s = r.ReadInt() + " " + r.ReadBool() + " " + r.ReadString() + " " + (r.ReadString() == null) + " " + r.ReadFloat() + " " + r.ReadULong();
            try { r.ReadInt(); } catch (System.IO.EndOfStreamException) { s += " end"; }
            return s;
        }

        // Adapters added by game code; the second gets its class later.
        public static string AddAdapters()
        {
            var go = new GameObject("Added");
            NormalBehaviorAdapter a = NormalBehaviorAdapter.AddTo(go, "Spinner", null);
            PPMonoBehaviourAdapter m = PPMonoBehaviourAdapter.AddTo(go, "");
            string before = m.clientInstance == null ? "none" : "some";
            m.InitClientInstance("MonoSpinner");
            return (a.clientInstance is Spinner) + " " + before + " " + (m.clientInstance is MonoSpinner);
        }

        private static NetworkManagerAdapter s_Manager;

        // The networked adapters added by game code, with their class names.
        public static string AddNetworkAdapters()
        {
            var go = new GameObject("NetAdded");
            NetworkBehaviourAdapter nb = NetworkBehaviourAdapter.AddTo(go, "Mute", null);
            NetworkAuthenticatorAdapter auth = NetworkAuthenticatorAdapter.AddTo(go, "Login", null);
            NetworkManagerAdapter m = NetworkManagerAdapter.AddTo(go, "Lobby", null);
            s_Manager = m;
            m.networkAddress = "127.0.0.1";
            m.networkPort = 0;
            m.autoCreatePlayer = false;
            string badPort = "";
            try { m.networkPort = 70000; } catch (ArgumentOutOfRangeException) { badPort = "refused"; }
            return (nb.clientInstance is Mute) + " " + nb.ILClsName + " " + (auth.clientInstance is Login) + " " +
                m.networkAddress + ":" + m.networkPort + " " + m.autoCreatePlayer + " " + m.mode + " " + badPort;
        }

        // A server and a client of it in this process, both started from C# on the manager added above.
        public static int StartServerAndClient()
        {
            var m = s_Manager;
            if (!m.StartServer()) return -1;
            int port = m.serverPort;
            if (!m.StartClient("127.0.0.1", port)) return -2;
            return port * 10 + m.mode;
        }

        // Parents from C#: world position kept or local values kept, detaching, and a cycle refused.
        public static string Parents()
        {
            var a = new GameObject("ParentA");
            var b = new GameObject("ChildB");
            a.transform.localPosition = new Vector3(1, 0, 0);
            b.transform.localPosition = new Vector3(3, 0, 0);
            b.transform.SetParent(a.transform, true);
            string s = b.transform.parent.gameObject.name + " " + b.transform.localPosition.x;
            b.transform.parent = null;
            s += " " + (b.transform.parent == null) + " " + b.transform.localPosition.x;
            b.transform.SetParent(a.transform, false);
            s += " " + b.transform.position.x;
            a.transform.parent = b.transform;
            return s + " " + (a.transform.parent == null);
        }

        // Replaces the data of a client-only adapter found through its instance.
        public static string SetData(MonoSpinner spinner) { spinner.adapter.data = new System.Collections.Generic.List<string> { "x", "y" }; return string.Join(",", spinner.adapter.data.ToArray()); }
    }

    // Counts frames through updateAction; notes start and destroy.
    public class Spinner
    {
        private int frames;
        public Spinner(GameObject go, NormalBehaviorAdapter adapter)
        {
            Probe.Note("made " + go.name + " " + adapter.ILClsName);
            adapter.startAction = () => Probe.Note("start " + go.name);
            adapter.updateAction = () => { frames++; };
            adapter.onDestroyAction = () => Probe.Note("destroy " + go.name);
        }
        public int Frames() { return frames; }
    }

    // The same on the client-only adapter, reading its data list.
    public class MonoSpinner
    {
        private int frames;
        internal readonly PPMonoBehaviourAdapter adapter;
        public MonoSpinner(GameObject go, PPMonoBehaviourAdapter adapter)
        {
            this.adapter = adapter;
            Probe.Note("made " + go.name + " data " + string.Join(",", adapter.data.ToArray()));
            adapter.updateAction = () => { frames++; };
            adapter.lateUpdateAction = () => { if (frames == 2) adapter.updateAction = null; };
        }
        public int Frames() { return frames; }
    }

    public class Thrower
    {
        public Thrower(GameObject go, NormalBehaviorAdapter adapter) { throw new InvalidOperationException("constructor refused"); }
    }

    public class BadUpdate
    {
        public BadUpdate(GameObject go, NormalBehaviorAdapter adapter)
        {
            adapter.updateAction = () => { throw new InvalidOperationException("update refused"); };
        }
    }

    // Has none of the networked methods.
    public class Mute
    {
        public Mute(GameObject go, NetworkBehaviourAdapter adapter) { }
    }

    // The client half of a networked tank: a synchronised hit-point list registered before the first state,
    // the spawn data its server half appends, a command to the server and a client call back, and the score
    // variable read through the object's NetworkBehaviourILRuntime.
    public class Tank
    {
        private readonly NetworkBehaviourAdapter adapter;
        private SyncListInt hp;
        private string extra = "";
        private int lastHit;
        private int score;
        private int boosted;
        private readonly NetworkBehaviourILRuntime il;

        public Tank(GameObject go, NetworkBehaviourAdapter adapter)
        {
            this.adapter = adapter;
            il = NetworkBehaviourILRuntime.Of(go);
            if (il != null) il.delegateMethodSyncVarsFun = ReadVars;
        }

        private void ReadVars(GameObject go, NetworkReader r, bool initial)
        {
            if (initial) { score = r.ReadInt(); return; }
            ulong mask = r.ReadULong();
            if ((mask & 1) != 0) score = r.ReadInt();
        }

        public void RegisterSyncObj()
        {
            hp = new SyncListInt();
            adapter.InitSyncObject(hp);
            Probe.Note("RegisterSyncObj " + adapter.GetSyncObjCnt());
        }
        public void OnDeserialize(NetworkReader r)
        {
            extra = r.ReadString();
            Probe.Note("OnDeserialize " + extra + " hp=" + hp[0]);
        }
        public void OnStartClient() { Probe.Note("OnStartClient"); }
        public void OnStartAuthority() { Probe.Note("OnStartAuthority"); }
        public void OnStopClient() { Probe.Note("OnStopClient"); }

        public void Fire(int n)
        {
            var w = new NetworkWriter();
            w.WriteInt(n);
            adapter.SendCommand("Game.Tank::CmdFire", w, 0, true);
        }
        // A command through the object's NetworkBehaviourILRuntime; the server answers this client alone.
        public void Boost(int n)
        {
            var w = new NetworkWriter();
            w.WriteInt(n);
            il.SendCommand("Game.Tank::CmdBoost", w, 0, true);
        }
        public string State() { return (hp == null || hp.Count == 0 ? -1 : hp[0]) + " " + lastHit + " " + score + " " + boosted + " " + extra; }
        public string Roles() { return "server=" + adapter.isServer + " client=" + adapter.isClient + " owned=" + adapter.isOwned + " player=" + adapter.isLocalPlayer; }
        public string Faults()
        {
            string same = ReferenceEquals(adapter.GetSyncObject(0), hp) ? "same" : "other";
            try
            {
                adapter.GetSyncObject(adapter.GetSyncObjCnt());
                return same + " none";
            }
            catch (ArgumentOutOfRangeException e) { return same + " ArgumentOutOfRangeException " + e.Message; }
        }

        public static void Setup()
        {
            RemoteCalls.RegisterRpc("Game.Tank::RpcHit", (b, r, c) =>
            {
                var tank = (Tank)((NetworkBehaviourAdapter)b).clientInstance;
                tank.lastHit = r.ReadInt();
            });
            RemoteCalls.RegisterTargetRpc("Game.Tank::RpcBoosted", (b, r, c) =>
            {
                var tank = (Tank)((NetworkBehaviourAdapter)b).clientInstance;
                tank.boosted = r.ReadInt();
            });
        }
    }

    // The client half of a login: sends Probe.uid, and reports the server's answer.
    public class Login
    {
        private readonly NetworkAuthenticatorAdapter adapter;
        public Login(GameObject go, NetworkAuthenticatorAdapter adapter) { this.adapter = adapter; }

        public void OnStartClient() { NetworkClient.RegisterHandler("adaptertest.LoginResponse", OnResponse, false); }
        public void OnStopClient() { NetworkClient.UnregisterHandler("adaptertest.LoginResponse"); Probe.Note("stopped"); }
        public void OnClientAuthenticate()
        {
            var w = new NetworkWriter();
            w.WriteString(Probe.uid);
            NetworkClient.Send("adaptertest.LoginRequest", w);
        }
        private void OnResponse(NetworkReader r)
        {
            int code = r.ReadByte();
            string text = r.ReadString();
            Probe.Note("response " + code + " " + text);
            if (code == 0) adapter.SetClientAccept(); else adapter.SetClientReject();
        }
    }

    // The client half of a manager.
    public class Lobby
    {
        public Lobby(GameObject go, NetworkManagerAdapter adapter) { Probe.Note("lobby made"); }
        public void OnClientConnect() { Probe.Note("OnClientConnect"); }
        public void OnClientError(string reason) { Probe.Note("OnClientError " + reason); }
        public void OnClientDisconnect() { Probe.Note("OnClientDisconnect"); }
        public void OnStopClient() { Probe.Note("OnStopClient"); }
    }

    // A per-frame callback for the benchmark.
    public class Ticker
    {
        public int ticks;
        public Ticker(GameObject go, NormalBehaviorAdapter adapter) { adapter.updateAction = Tick; }
        public void Tick() { ticks++; }
    }

}
