using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
public class main {
    static List<int> seen = new List<int>();
    public static void Main(string json, object domain) {
        seen.Add(json.Length);
        System.Console.WriteLine(json);
        // Reading files and writing to memory are allowed.
        using (var w = new StreamWriter(new MemoryStream())) w.Write(File.Exists(json) ? File.ReadAllText(json) : json);
        seen.Add(Ordinary.Use());
    }
    public static void Quit(string json) { seen.Clear(); }
}

// What C# makes of managed pointers and the code it generates, all of which verifies.
public struct Cell {
    public int X;
    public void Bump() { X++; }
}
public class Box<T> where T : struct {
    public T Value;
    public ref T Ref() { return ref Value; }
}
public static class Ordinary {
    static int[] numbers = new int[4];
    static Cell[] cells = new Cell[3];
    static Cell shared;
    static void Out(out int x, ref int y) { x = 1; y += 2; }
    static ref int First(int[] a) { return ref a[0]; }
    static ref int Pass(ref int a) { return ref a; }
    static int Reset<T>(ref T x) where T : struct { T copy = x; x = default(T); x = copy; return 1; }
    static IEnumerable<int> Two() { yield return 1; yield return 2; }
    static async Task<int> Later() { await Task.Yield(); return 3; }
    public static int Use() {
        int a, b = 3;
        Out(out a, ref b);
        ref int first = ref First(numbers);
        first = 5;
        ref int passed = ref Pass(ref b);
        passed = 7;
        cells[1].X = 4;
        cells[2].Bump();
        shared.X = 2;
        shared.Bump();
        Cell local = new Cell();
        local.X = 3;
        local.Bump();
        var box = new Box<Cell>();
        box.Ref().X = 9;
        int parsed;
        int.TryParse("5", out parsed);
        Interlocked.Increment(ref b);
        var list = new List<int> { 1, 2, 3 };
        foreach (var v in list) a += v;
        Func<int, int> add = x => x + a;
        int sum = list.Where(x => x > b).Select(add).Sum();
        int[,] grid = new int[2, 2];
        grid[1, 1] = 4;
        object boxed = local;
        sum += ((Cell)boxed).X + grid[1, 1] + first + passed + parsed;
        TypedReference reference = __makeref(b);
        sum += __refvalue(reference, int);
        try { throw new InvalidOperationException(); } catch (Exception e) when (e.Message != null) { sum++; } finally { sum--; }
        lock (list) sum++;
        return sum + Reset(ref local) + Two().Count() + Later().Result;
    }
}
