public class main { public static unsafe void Main(string json, object domain) { *(int*)16 = 5; } }
