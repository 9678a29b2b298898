using System.Runtime.CompilerServices;

namespace KorEngine
{
    // The severity of a log line, as the native engine log takes it (native twin: platform/hotfix/EngineEnums.h).
    internal enum LogSeverity { Info = 0, Warning = 1, Error = 2 }

    // The engine log (three severities).
    public static class Debug
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_Write(LogSeverity severity, string message);

        private static string Text(object message) { return message == null ? "Null" : message.ToString(); }

        public static void Log(object message) { INTERNAL_Write(LogSeverity.Info, Text(message)); }
        public static void LogWarning(object message) { INTERNAL_Write(LogSeverity.Warning, Text(message)); }
        public static void LogError(object message) { INTERNAL_Write(LogSeverity.Error, Text(message)); }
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
