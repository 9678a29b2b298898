public class main {
    public static void Main(string json, object domain) {
        System.Runtime.InteropServices.Marshal.WriteInt32(new System.IntPtr(16), 1);
    }
}
