// Hot-fix classes for the helper's interpreted mode.
namespace HotFixCodePP
{
    public class Foo
    {
        public int hits;
        public string name = "foo";
        public Foo() { }
        public Foo(string n, int h) { name = n; hits = h; }
        public int Hit(int n) { hits += n; return hits; }
        public string Name() { return name; }
        public static string Shout(string s) { return s.ToUpper(); }
    }

    public class Bar : Foo
    {
        public Bar() { name = "bar"; }
    }

    public abstract class Shape { }

    public interface IThing { }
}

namespace Game
{
    public class Foo
    {
        public string Where() { return "Game.Foo"; }
    }
}
