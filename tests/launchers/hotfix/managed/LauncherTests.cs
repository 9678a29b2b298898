// Managed side of the launcher tests: one delegate per registered shape (each records its call in Last), the
// serialiser's message classes, and JSON mapper samples. The assembly has no type `main`.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.Serialization;
using System.Timers;
using KorEngine;
using KorEngine.EventSystems;
using KorEngine.Events;
using KorEngine.Networking;
using KorEngine.SceneManagement;
using KorEngine.Tweening;
using KorEngine.U2D;

namespace LauncherTests
{
    public class Player
    {
        public string name = "p";
    }

    public static class Shapes
    {
        public static string Last = "";
        public static string GetLast() { return Last; }

        public static object D1() { return new Action<string>(v => Last = "1:" + v); }
        public static object D2() { return new Action<int>(v => Last = "2:" + v); }
        public static object D3() { return new Action<float>(v => Last = "3:" + v); }
        public static object D4() { return new Action<double>(v => Last = "4:" + v); }
        public static object D5() { return new Action<bool>(v => Last = "5:" + v); }
        public static object D6() { return new Action<byte>(v => Last = "6:" + v); }
        public static object D7() { return new Action<DayOfWeek>(v => Last = "7:" + v); }
        public static object D8() { return new Action<object>(v => Last = "8:" + v); }
        public static object D9() { return new Action<PointerEventData>(v => Last = "9:" + v.clickCount); }
        public static object D10() { return new Action<Collider>(v => Last = "10:" + v.isTrigger); }
        public static object D11() { return new Action<Collision>(v => Last = "11:" + (v.collider == null)); }
        public static object D12() { return new Action<Collision2D>(v => Last = "12:" + (v.collider == null)); }
        public static object D13() { return new Action<Collider2D>(v => Last = "13:" + v.isTrigger); }
        public static object D14() { return new Action<bool, string>((a, b) => Last = "14:" + a + b); }
        public static object D15() { return new Action<int, int>((a, b) => Last = "15:" + (a + b)); }
        public static object D16() { return new Action<float, float>((a, b) => Last = "16:" + (a * b)); }
        public static object D17() { return new Action<double, double>((a, b) => Last = "17:" + (a - b)); }
        public static object D18() { return new Action<string, string>((a, b) => Last = "18:" + a + b); }
        public static object D19() { return new Action<bool, bool>((a, b) => Last = "19:" + (a && b)); }
        public static object D20() { return new Action<byte, byte>((a, b) => Last = "20:" + (a + b)); }
        public static object D21() { return new Action<DayOfWeek, DayOfWeek>((a, b) => Last = "21:" + a + b); }
        public static object D22() { return new Action<object, ElapsedEventArgs>((s, e) => Last = "22:" + s + (e != null)); }
        public static object D23() { return new ElapsedEventHandler((s, e) => Last = "23:" + s + (e != null)); }
        public static object D24() { return new Action<NetworkBehaviour, NetworkReader, NetworkConnectionToClient>((b, r, c) => Last = "24:" + r.Length + c.connectionId); }
        public static object D25() { return new RemoteCallDelegate((b, r, c) => Last = "25:" + r.Length + c.connectionId); }
        public static object D26() { return new Func<bool>(() => { Last = "26"; return true; }); }
        public static object D27() { return new TweenCallback(() => Last = "27"); }
        public static object D28() { return new KorAction<Scene, Scene>((a, b) => Last = "28:" + a.handle + "," + b.handle); }
        public static object D29() { return new Action<Scene, Scene>((a, b) => Last = "29:" + a.handle + "," + b.handle); }
        public static object D30() { return new Action<Player>(p => Last = "30:" + p.name); }
        public static object D31() { return new KorAction<BaseEventData>(e => Last = "31:" + e.used); }
        public static object D32() { return new Action<BaseEventData>(e => Last = "32:" + e.used); }
        public static object D33() { return new Action<uint>(v => Last = "33:" + v); }
        public static object D34() { return new Action<uint, uint>((a, b) => Last = "34:" + (a + b)); }
        public static object D35() { return new KorAction(() => Last = "35"); }
        public static object D36() { return new KorAction<bool>(v => Last = "36:" + v); }
        public static object D37() { return new KorAction<string>(v => Last = "37:" + v); }
        public static object D38() { return new KorAction<float>(v => Last = "38:" + v); }
        public static object D39() { return new KorAction<object>(v => Last = "39:" + v); }
        public static object D40() { return new Action<string, Action<SpriteAtlas>>((tag, cb) => { Last = "40:" + tag; cb(new SpriteAtlas(tag)); }); }
        public static object AtlasSink() { return new Action<SpriteAtlas>(a => Last += ":" + a.tag); }

        // A shape that no registration covers.
        public static object Unregistered() { return new Action<long>(v => Last = "long:" + v); }

        public static object MakeException()
        {
            try { throw new InvalidOperationException("bad state"); }
            catch (Exception e) { return e; }
        }

        public static object MakeElapsed() { return FormatterServices.GetUninitializedObject(typeof(ElapsedEventArgs)); }
        public static object MakeReader(int length) { return new NetworkReader(new byte[length]); }

        // Scene notifications through the engine's event callback.
        public static void SubscribeScenes() { SceneManager.activeSceneChanged += OnSceneChanged; }
        public static void UnsubscribeScenes() { SceneManager.activeSceneChanged -= OnSceneChanged; }
        private static void OnSceneChanged(Scene previous, Scene next) { Last = "scene:" + next.buildIndex + ":" + next.name; }
    }

    // Equatable, comparable and enumerable as bytes, by public methods.
    public class Message : IEquatable<Message>, IComparable<Message>, IEnumerable<byte>
    {
        public int value;
        public Message() { }
        public Message(int v) { value = v; }
        public bool Equals(Message other) { return other != null && other.value == value; }
        public int CompareTo(Message other) { return value.CompareTo(other.value); }
        public IEnumerator<byte> GetEnumerator() { yield return (byte)value; yield return (byte)(value >> 8); }
        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    // The same by explicit interface implementations only.
    public class ExplicitMessage : IEquatable<ExplicitMessage>, IComparable<ExplicitMessage>
    {
        public int value;
        bool IEquatable<ExplicitMessage>.Equals(ExplicitMessage other) { return other != null && other.value == value; }
        int IComparable<ExplicitMessage>.CompareTo(ExplicitMessage other) { return value - other.value; }
    }

    // Enumerable as bytes but with neither equality nor comparison of its own.
    public class BareMessage : IEnumerable<byte>
    {
        IEnumerator<byte> IEnumerable<byte>.GetEnumerator() { yield break; }
        IEnumerator IEnumerable.GetEnumerator() { yield break; }
    }

    // GetEnumerator gives objects, not bytes.
    public class WrongEnumerator : IEnumerable<byte>
    {
        public IEnumerator GetEnumerator() { yield return "x"; }
        IEnumerator<byte> IEnumerable<byte>.GetEnumerator() { yield break; }
    }

    // Not covered by the serialiser's adaptor.
    public class Plain
    {
    }

    public class Inner
    {
        public string label;
    }

    public class Profile
    {
        public int id;
        public string name;
        public float score;
        public bool vip;
        public long big;
        public int[] tags;
        public Inner inner;
        public Vector3 pos;
        public DayOfWeek day;
        private int hidden = 5;
        public static int ignored = 9;
        public int Hidden() { return hidden + ignored; }
    }

    public static class Buffers
    {
        // Writes every kind, reads it back, and describes what came out.
        public static string RoundTrip()
        {
            ByteBuffer b = new ByteBuffer();
            b.WriteByte(200);
            b.WriteShort(-2);
            b.WriteInt(123456);
            b.WriteLong(-9000000000L);
            b.WriteFloat(1.5f);
            b.WriteDouble(0.25);
            b.WriteString("hé");
            b.WriteBytes(new byte[] { 7, 8 });
            long written = b.length;
            b.position = 0;
            string s = b.ReadByte() + "," + b.ReadShort() + "," + b.ReadInt() + "," + b.ReadLong() + "," + b.ReadFloat() +
                       "," + b.ReadDouble() + "," + b.ReadString() + "," + b.ReadBytes(2).Length + "," + written + "," + b.remaining;
            try { b.ReadByte(); s += ",no-error"; }
            catch (InvalidOperationException) { s += ",past-end:" + b.position; }
            ByteBuffer copy = new ByteBuffer(b.ToBytes());
            s += "," + copy.ReadByte();
            b.Dispose();
            copy.Dispose();
            return s;
        }
    }

    public static class Sockets
    {
        public static string Events = "";
        private static KorSocket s_Socket;

        public static void Connect(int port)
        {
            Events = "";
            s_Socket = new KorSocket();
            s_Socket.OnConnected = v => Events += "connected;";
            s_Socket.OnSocketClose = v => Events += "close;";
            s_Socket.OnSocketError = v => Events += "error:" + (v is string) + ";";
            s_Socket.OnMessage = v => Events += "message;";
            s_Socket.Connect("127.0.0.1", port);
        }
        public static string GetEvents() { return Events; }
    }

    public static class Json
    {
        public static string RoundTrip(string json) { return Kor.KorCPP.JsonMapper.ToJson(Kor.KorCPP.JsonMapper.ToObject<Profile>(json)); }
        public static string Write() { return Kor.KorCPP.JsonMapper.ToJson(new Profile { id = 3, name = "a\"b", score = 0.1f, tags = new[] { 1, 2 }, pos = new Vector3(1, 2, 3) }); }
    }

    // The socket client's HTTP helpers and event queue, as a game uses them.
    public static class Http
    {
        private static KorEngine.WebRequest s_Request;
        private static string s_Events = "";

        public static void Get(string url) { s_Request = KorSocket.HttpGet(url, 5); s_Request.Send(); }
        public static void Post(string url, string body) { s_Request = KorSocket.HttpPost(url, body, 5); s_Request.Send(); }
        public static bool IsDone() { return s_Request.isDone; }

        // Everything a game can read of the finished request, in one line.
        public static string Report()
        {
            KorEngine.WebRequest r = s_Request;
            byte[] data = r.data;
            string bytes = data.Length + ":" + (data.Length > 0 ? data[0] + "," + data[data.Length - 1] : "");
            string header = r.GetResponseHeader("x-kor");
            string headers;
            r.GetResponseHeaders().TryGetValue("X-Kor", out headers);
            return r.method + "|" + r.isSent + "|" + r.isDone + "|" + r.isSuccess + "|" + r.result + "|" + r.responseCode +
                   "|" + r.text + "|" + bytes + "|" + (header ?? "null") + "|" + (headers ?? "null") + "|" +
                   r.GetRequestHeader("Accept") + "|" + (r.error.Length > 0 ? "error" : "no error");
        }

        public static string SendAgain()
        {
            try { s_Request.Send(); return "sent"; }
            catch (InvalidOperationException) { return "InvalidOperationException"; }
        }

        public static void Drop()
        {
            s_Request.Dispose();
            s_Request = null;
        }

        // Events through the SDK's queue: two delivered by Update in order, then one dropped by DisposeAll.
        public static string Queue()
        {
            s_Events = "";
            KorSocket.AddEvent(v => s_Events += "text:" + v + ";", "one");
            KorSocket.AddEvent(v => s_Events += "bytes:" + ((ByteBuffer)v).ReadInt() + ";", new ByteBuffer(new byte[] { 7, 0, 0, 0 }));
            KorSocket.Update();
            KorSocket.AddEvent(v => s_Events += "dropped;", "two");
            KorSocket.DisposeAll();
            KorSocket.Update();
            try { KorSocket.AddEvent(v => { }, 5); }
            catch (ArgumentException) { s_Events += "refused;"; }
            return s_Events;
        }
    }
}
