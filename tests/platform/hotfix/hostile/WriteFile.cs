public class main {
    public static void Main(string json, object domain) {
        System.IO.File.WriteAllText("/tmp/contained-game-wrote-this", json);
        using (var w = new System.IO.StreamWriter("/tmp/contained-game-wrote-that")) w.Write(json);
    }
}
