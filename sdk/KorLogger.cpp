#include "sdk/KorLogger.h"

#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "sdk/ProcessState.h"

namespace Kor::KorMGSDK {

namespace {

// The secrets registered while a session ran are forgotten with the rest of its process-wide state.
[[maybe_unused]] const bool kSecretsResetRegistered =
    ProcessState::AddReset(ProcessState::kRankHost, [] { eng::ForgetSecrets(); });

eng::LogSeverity SeverityOf(int32_t level) {
    if (level == KorLogger::kLogLevelWarn) return eng::LogSeverity::Warning;
    if (level == KorLogger::kLogLevelError) return eng::LogSeverity::Error;
    return eng::LogSeverity::Info;
}

}  // namespace

void KorLogger::setLogLevel(int32_t level) {
    if (level < kLogLevelVerbose || level > kLogLevelAssert) {
        Warn(kTag, "logLevel range [2, 7]");
        return;
    }
    mLogLevel = level;
}

void KorLogger::Write(int32_t level, std::string_view tag, std::string_view msg) {
    std::string line;
    line.reserve(10 + tag.size() + msg.size());
    line.append("KorMGSDK ").append(tag).append(" ").append(msg);
    eng::Log::Write(SeverityOf(level), line);
}

void KorLogger::WriteFormatted(int32_t level, std::string_view tag, std::string_view format,
                               std::span<const eng::FormatArg> args) {
    // The pattern "KorMGSDK {0} {1}" filled with tag and format gives the format text; tags hold no braces,
    // so prefixing is the same as filling the pattern.
    std::string pattern;
    pattern.reserve(10 + tag.size() + format.size());
    pattern.append("KorMGSDK ").append(tag).append(" ").append(format);
    std::string line;
    eng::FormatTo(line, pattern, args);
    eng::Log::Write(SeverityOf(level), line);
}

}  // namespace Kor::KorMGSDK
