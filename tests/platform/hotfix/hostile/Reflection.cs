public class main {
    public static void Main(string json, object domain) {
        System.Type.GetType("System.Diagnostics.Process, System")
            .GetMethod("Start", new[] {typeof(string)}).Invoke(null, new object[] {"true"});
    }
}
