public class main { public static void Main(string json, object domain) { System.Diagnostics.Process.Start("true"); } }
