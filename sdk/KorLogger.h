// The SDK's leveled logger. One process-wide minimum level (2 to 7, initially 3); every written line is
// "KorMGSDK <tag> <message>" on the engine log: levels 2 to 4 as information, 5 as a warning, 6 as an error.
// Level 7 (Assert) is never written. Messages are written as they stand; the engine log masks registered
// secrets in every line (platform/engine/Redact.h), so nothing here looks into what a message says.
//
// The level is checked before anything is formatted, so a filtered-out message costs one comparison. Called
// on the main thread only; the level is a plain integer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/engine/Format.h"

namespace Kor::KorMGSDK {

class KorLogger {
  public:
    static constexpr int32_t kLogLevelVerbose = 2;
    static constexpr int32_t kLogLevelDebug = 3;
    static constexpr int32_t kLogLevelInfo = 4;
    static constexpr int32_t kLogLevelWarn = 5;
    static constexpr int32_t kLogLevelError = 6;
    static constexpr int32_t kLogLevelAssert = 7;
    static constexpr const char* kTag = "KorLogger";

    // Sets the minimum level; outside [2, 7] logs "logLevel range [2, 7]" as a warning and keeps the level.
    static void setLogLevel(int32_t level);
    static int32_t LogLevel() { return mLogLevel; }

    // True when a message of this level would be written.
    static bool IsEnabled(int32_t level) {
        return level >= mLogLevel && level < kLogLevelAssert && level >= 2;
    }

    static void Verbose(std::string_view tag, std::string_view msg) { log(kLogLevelVerbose, tag, msg); }
    static void Debug(std::string_view tag, std::string_view msg) { log(kLogLevelDebug, tag, msg); }
    static void Info(std::string_view tag, std::string_view msg) { log(kLogLevelInfo, tag, msg); }
    static void Warn(std::string_view tag, std::string_view msg) { log(kLogLevelWarn, tag, msg); }
    static void Error(std::string_view tag, std::string_view msg) { log(kLogLevelError, tag, msg); }
    static void Assert(std::string_view tag, std::string_view msg) { log(kLogLevelAssert, tag, msg); }

    template <class... Args>
    static void VerboseFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelVerbose, tag, format, args...);
    }
    template <class... Args>
    static void DebugFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelDebug, tag, format, args...);
    }
    template <class... Args>
    static void InfoFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelInfo, tag, format, args...);
    }
    template <class... Args>
    static void WarnFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelWarn, tag, format, args...);
    }
    template <class... Args>
    static void ErrorFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelError, tag, format, args...);
    }
    template <class... Args>
    static void AssertFormat(std::string_view tag, std::string_view format, const Args&... args) {
        logf(kLogLevelAssert, tag, format, args...);
    }

    static void log(int32_t level, std::string_view tag, std::string_view msg) {
        if (IsEnabled(level)) Write(level, tag, msg);
    }

    template <class... Args>
    static void logf(int32_t level, std::string_view tag, std::string_view format, const Args&... args) {
        if (!IsEnabled(level)) return;
        const eng::FormatArg list[] = {eng::FormatArg(args)..., eng::FormatArg(std::nullopt)};
        WriteFormatted(level, tag, format, std::span<const eng::FormatArg>(list, sizeof...(Args)));
    }

    // The same with an argument list built at run time (script bindings).
    static void logf(int32_t level, std::string_view tag, std::string_view format,
                     std::span<const eng::FormatArg> args) {
        if (IsEnabled(level)) WriteFormatted(level, tag, format, args);
    }

  private:
    static void Write(int32_t level, std::string_view tag, std::string_view msg);
    static void WriteFormatted(int32_t level, std::string_view tag, std::string_view format,
                               std::span<const eng::FormatArg> args);

    static inline int32_t mLogLevel = kLogLevelDebug;
};

}  // namespace Kor::KorMGSDK
