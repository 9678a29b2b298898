using System;
using System.Collections;
using System.Runtime.CompilerServices;
using KorEngine;

namespace Game
{
    public class Base
    {
        public static int constructed;
        public virtual int Who() { return 1; }
        public int Inherited(int a) { return a * 10; }
        public static int StaticBase(int x) { return x + 1; }
    }

    public class Player : Base
    {
        public string Name;
        public int Hp;

        public Player() { Name = "anon"; Hp = 1; constructed++; }
        public Player(string name, int hp) { Name = name; Hp = hp; constructed++; }

        public override int Who() { return 2; }
        public int Hit(int damage) { Hp -= damage; return Hp; }
        public string Describe() { return Name + ":" + Hp; }
        public static int Add(int a, int b) { return a + b; }
        public static int Add(int a, int b, int c) { return a + b + c; }
        public static double Half(double x) { return x / 2; }
        public static string Echo(string s) { return s; }
        public static bool Not(bool b) { return !b; }
        public static object Box(object o) { return o; }
        public static void Nothing() { }
        public static int Constructed() { return constructed; }
    }

    public class Broken
    {
        public Broken(int x) { throw new ArgumentException("bad ctor " + x); }
    }

    public static class Thrower
    {
        public static void Level0() { Level1(); }
        static void Level1()
        {
            throw new InvalidOperationException("boom"); // throw-site
        }
        public static int NullRef() { object o = null; return o.GetHashCode(); }
    }

    public enum Color { Red, Green = 5 }

    public static class Callbacks
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void KeepColor(Action<Color> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void KeepPlayer(Action<Player> callback);
        public static void RegisterColor() { KeepColor(c => { last = "color " + c; }); }
        public static void RegisterPlayer() { KeepPlayer(p => { last = "player " + p.Describe(); }); }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Keep(Action<bool, string> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void KeepInt(Action<int> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void KeepVector(Action<Vector3> callback);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void KeepPredicate(Func<bool> predicate);
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern string NativeFails(string text);

        public static string last = "";

        public static void RegisterLambda(string prefix) { Keep((ok, s) => { last = prefix + (ok ? "+" : "-") + s; }); }
        public static void RegisterThrowing() { Keep((ok, s) => { throw new ArgumentException("callback got " + s); }); }
        public static void RegisterInt() { KeepInt(i => { last = "int " + i; }); }
        public static void RegisterVector() { KeepVector(v => { last = "vector " + (v.x + v.y + v.z); }); }
        public static void RegisterPredicate(bool value) { KeepPredicate(() => value); }
        public static string CallFailingNative()
        {
            try { return NativeFails("x"); }
            catch (InvalidOperationException e) { return "caught " + e.Message; }
        }
        public static string Last() { return last; }
    }

    public static class Vectors
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Scale(ref Vector3 v, float factor);

        public static Vector3 Make(float x, float y, float z) { return new Vector3(x, y, z); }
        public static Vector3 Twice(Vector3 v) { Scale(ref v, 2f); return v; }
        public static float Sum(Vector3 v) { return v.x + v.y + v.z; }
    }

    public static class Routines
    {
        public static int steps;
        public static IEnumerator Steps(int n)
        {
            for (int i = 0; i < n; i++) { steps++; yield return null; }
            yield return new WaitForSeconds(0.5f);
            steps += 100;
            yield return Inner();
            steps += 1000;
        }
        static IEnumerator Inner() { steps += 10; yield return null; steps += 10; }
        public static int Count() { return steps; }
    }

    public class Mover : KorBehaviour
    {
        public static string log = "";
        public override void Awake() { log += "awake(" + gameObject.name + ")"; }
        public override void Start() { log += "start"; StartCoroutine(Walk()); }
        public override void Update() { transform.position = transform.position + new Vector3(1, 0, 0); }
        public override void OnDestroy() { log += "destroy"; }
        IEnumerator Walk() { yield return new WaitForSeconds(1f); log += "walked"; }
        public static string Log() { return log; }
        public static void Spawn(string name) { new GameObject(name).AddComponent<Mover>(); }
        public static string NameOf(GameObject go) { return go.name + "@" + go.transform.position; }
        public static Transform TransformOf(GameObject go) { return go.transform; }
        public static Mover Find(string name) { return GameObject.Find(name).GetComponent<Mover>(); }
    }

    // Parameterless constructors with and without code of their own.
    public class PlainFields { public int A; public string B; }
    public class Initialised
    {
        public int A = 7;
        public int Get() { return A; }
    }
    public class WithStaticInit
    {
        public static int S;
        static WithStaticInit() { S = 3; }
        public int A;
        public static int ReadS() { return S; }
    }
    public class DerivedPlain : PlainFields { }
    public class Counting
    {
        public static int made;
        public Counting() { made++; }
        public static int Made() { return made; }
    }
}
