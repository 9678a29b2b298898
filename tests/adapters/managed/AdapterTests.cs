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

namespace HelperProbe
{
    // Calls HotFixFunctionHelper in one failing way and says which catch clause took the exception, so that the
    // test sees what a game can catch by kind.
    public static class Faults
    {
        public static string Kind(string which)
        {
            try
            {
                switch (which)
                {
                    case "missing-type": HotFixFunctionHelper.InstantiateObject("Nope", null); break;
                    case "missing-ctor": HotFixFunctionHelper.InstantiateObject("Foo", new object[] { 1, 2, 3 }); break;
                    case "not-a-class": HotFixFunctionHelper.InstantiateObject("Shape", null); break;
                    case "bad-argument":
                        HotFixFunctionHelper.DoFunction(new HotFixCodePP.Foo(), "Foo", "Hit", new object[] { "x" });
                        break;
                    case "native-missing-class": HotFixFunctionHelper.InstantiateObject("Ghost", null); break;
                    case "native-bad-argument":
                        HotFixFunctionHelper.DoFunction(null, "Counter", "Twice", new object[] { "x" });
                        break;
                    case "native-ambiguous":
                        HotFixFunctionHelper.DoFunction(null, "Counter", "Over", new object[] { 4 });
                        break;
                }
                return "none";
            }
            catch (System.TypeLoadException e) { return "TypeLoadException " + e.Message; }
            catch (System.MissingMemberException e) { return "MissingMemberException " + e.Message; }
            catch (System.InvalidCastException e) { return "InvalidCastException " + e.Message; }
            catch (System.Reflection.AmbiguousMatchException e) { return "AmbiguousMatchException " + e.Message; }
            catch (System.ArgumentException e) { return "ArgumentException " + e.Message; }
            catch (System.Exception e) { return "other " + e.GetType().FullName + " " + e.Message; }
        }
    }
}
