using System.Runtime.CompilerServices;
namespace System { public class Environment2 {
    [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Exit(int code);
} }
public class main { public static void Main(string json, object domain) { System.Environment2.Exit(9); } }
