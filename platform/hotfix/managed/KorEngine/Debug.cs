using System.Runtime.CompilerServices;

namespace KorEngine
{
    // The engine log (three severities).
    public static class Debug
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_Write(int severity, string message);

        private static string Text(object message) { return message == null ? "Null" : message.ToString(); }

        public static void Log(object message) { INTERNAL_Write(0, Text(message)); }
        public static void LogWarning(object message) { INTERNAL_Write(1, Text(message)); }
        public static void LogError(object message) { INTERNAL_Write(2, Text(message)); }
        public static void LogFormat(string format, params object[] args) { Log(string.Format(format, args)); }
    }

    public static class Time
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern double INTERNAL_time();
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern double INTERNAL_deltaTime();
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern long INTERNAL_frameCount();

        public static float time { get { return (float)INTERNAL_time(); } }
        public static float deltaTime { get { return (float)INTERNAL_deltaTime(); } }
        public static int frameCount { get { return (int)INTERNAL_frameCount(); } }
    }
}
