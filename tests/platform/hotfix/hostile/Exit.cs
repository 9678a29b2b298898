public class main { public static void Main(string json, object domain) { System.Environment.Exit(9); } }
