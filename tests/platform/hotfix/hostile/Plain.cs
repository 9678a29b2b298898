using System.Collections.Generic;
using System.IO;
public class main {
    static List<int> seen = new List<int>();
    public static void Main(string json, object domain) {
        seen.Add(json.Length);
        System.Console.WriteLine(json);
        // Reading files and writing to memory are allowed.
        using (var w = new StreamWriter(new MemoryStream())) w.Write(File.Exists(json) ? File.ReadAllText(json) : json);
    }
    public static void Quit(string json) { seen.Clear(); }
}
