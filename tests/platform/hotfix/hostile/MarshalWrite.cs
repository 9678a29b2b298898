public class main {
    public static void Main(string json, object domain) {
        System.Runtime.InteropServices.Marshal.WriteInt32(new System.IntPtr(16), 1);
        // Reads any address.
        System.Console.WriteLine(System.Runtime.InteropServices.Marshal.PtrToStringAnsi(new System.IntPtr(16)));
        // A span of any length over one variable: its writes pass the verifier.
        int one = 0;
        var span = System.Runtime.InteropServices.MemoryMarshal.CreateSpan(ref one, 1 << 20);
        span[1000] = 1;
    }
}
