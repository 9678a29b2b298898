using System.Collections.Generic;
public class main {
    static List<int> seen = new List<int>();
    public static void Main(string json, object domain) { seen.Add(json.Length); System.Console.WriteLine(json); }
    public static void Quit(string json) { seen.Clear(); }
}
