using System.Runtime.InteropServices;
public class main {
    [DllImport("libc")] static extern void _exit(int status);
    public static void Main(string json, object domain) { _exit(11); }
}
