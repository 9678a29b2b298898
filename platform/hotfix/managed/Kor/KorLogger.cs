using System.Runtime.CompilerServices;

namespace Kor.KorMGSDK
{
    // The SDK's leveled logger: lines "KorMGSDK <tag> <message>" on the engine log. The Format variants use
    // numbered placeholders ("{0}", "{1}") and are formatted natively, only when the level is enabled, exactly as
    // the native logger formats (booleans "True"/"False", null as nothing, other objects by ToString()).
    public static class KorLogger
    {
        public const int kLogLevelVerbose = 2;
        public const int kLogLevelDebug = 3;
        public const int kLogLevelInfo = 4;
        public const int kLogLevelWarn = 5;
        public const int kLogLevelError = 6;
        public const int kLogLevelAssert = 7;
        public const string kTag = "KorLogger";

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void setLogLevel(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int LogLevel();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsEnabled(int level);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void log(int level, string tag, string msg);
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_LogFormat(int level, string tag, string format, object[] args);

        public static void logf(int level, string tag, string format, params object[] args) { INTERNAL_LogFormat(level, tag, format, args); }

        public static void Verbose(string tag, string msg) { log(kLogLevelVerbose, tag, msg); }
        public static void Debug(string tag, string msg) { log(kLogLevelDebug, tag, msg); }
        public static void Info(string tag, string msg) { log(kLogLevelInfo, tag, msg); }
        public static void Warn(string tag, string msg) { log(kLogLevelWarn, tag, msg); }
        public static void Error(string tag, string msg) { log(kLogLevelError, tag, msg); }
        public static void Assert(string tag, string msg) { log(kLogLevelAssert, tag, msg); }

        public static void VerboseFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelVerbose, tag, format, args); }
        public static void DebugFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelDebug, tag, format, args); }
        public static void InfoFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelInfo, tag, format, args); }
        public static void WarnFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelWarn, tag, format, args); }
        public static void ErrorFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelError, tag, format, args); }
        public static void AssertFormat(string tag, string format, params object[] args) { INTERNAL_LogFormat(kLogLevelAssert, tag, format, args); }
    }
}
