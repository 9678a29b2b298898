/*
 * Checks the text and filtering side of logging, and the id counter. FormatArgs fills numbered
 * placeholders; KorLogger prefixes the line, drops it if it ranks below the current level and
 * hands it to the recording log with one of three severities. The level is shared static state,
 * and the tests expect it to start at 3.
 */
#include <gtest/gtest.h>

#include "BridgeRecorder.h"
#include "platform/engine/Format.h"
#include "sdk/IDGenerator.h"
#include "sdk/KorLogger.h"

using namespace Kor::KorMGSDK;
using eng::LogSeverity;

TEST(Format, NumberedPlaceholders) {
    struct Case {
        std::string got, want;
    };
    eng::OptString absent;
    // Braces that hold no usable number pass through, so the last case can put a placeholder
    // inside JSON text: just the inner pair around 0 is replaced.
    const Case cases[] = {
        {eng::FormatArgs("a {0} b {1} c {0}", 7, "x"), "a 7 b x c 7"},
        {eng::FormatArgs("{0}/{1}", true, false), "True/False"},
        {eng::FormatArgs("[{0}]", absent), "[]"},
        {eng::FormatArgs("[{0}]", eng::OptString("")), "[]"},
        {eng::FormatArgs("{0}", int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {eng::FormatArgs("{0}", 0.5), "0.5"},
        {eng::FormatArgs("{1}{0}", "a", "b"), "ba"},
        // Not placeholders, or beyond the arguments: copied as they stand.
        {eng::FormatArgs("{2} {x} { {} }{", 1), "{2} {x} { {} }{"},
        // Argument texts are never read as format text.
        {eng::FormatArgs("{0}", "{1}{0}"), "{1}{0}"},
        {eng::FormatArgs("{\"a\":{0}}", 1), "{\"a\":1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

class KorLoggerTest : public sdktest::BridgeTest {};

TEST_F(KorLoggerTest, FiltersByLevelAndMapsSeverities) {
    KorLogger::Verbose("T", "v");
    KorLogger::Debug("T", "d");
    KorLogger::Info("T", "i");
    KorLogger::Warn("T", "w");
    KorLogger::Error("T", "e");
    KorLogger::Assert("T", "a");
    // Six calls leave four lines: verbose lies below level 3, and assert lines are not written at
    // level 3 or, further down, at 2. Debug and info share the Info severity.
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].message, "KorMGSDK T d");
    EXPECT_EQ(entries[0].severity, LogSeverity::Info);
    EXPECT_EQ(entries[1].severity, LogSeverity::Info);
    EXPECT_EQ(entries[2].message, "KorMGSDK T w");
    EXPECT_EQ(entries[2].severity, LogSeverity::Warning);
    EXPECT_EQ(entries[3].severity, LogSeverity::Error);
}

TEST_F(KorLoggerTest, FormatLinesAndLiteralBraces) {
    KorLogger::DebugFormat("KorFSTMG", "setLogLevel logLevel = {0}", 3);
    // Warn takes finished text, so braces in a payload are not mistaken for placeholders.
    KorLogger::Warn("T", "keep {0} as is");
    KorLogger::DebugFormat("T", "no placeholders");
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "KorMGSDK KorFSTMG setLogLevel logLevel = 3");
    EXPECT_EQ(entries[1].message, "KorMGSDK T keep {0} as is");
    EXPECT_EQ(entries[2].message, "KorMGSDK T no placeholders");
}

TEST_F(KorLoggerTest, LevelRange) {
    KorLogger::setLogLevel(1);
    KorLogger::setLogLevel(8);
    // 1 and 8 lie outside 2 to 7: each is refused with a warning and the level stays at 3.
    EXPECT_EQ(KorLogger::LogLevel(), 3);
    EXPECT_EQ(log->Count("KorMGSDK KorLogger logLevel range [2, 7]"), 2u);
    EXPECT_TRUE(log->Contains(LogSeverity::Warning, "logLevel range [2, 7]"));

    KorLogger::setLogLevel(2);
    KorLogger::Verbose("T", "verbose now");
    KorLogger::Assert("T", "never");
    KorLogger::AssertFormat("T", "never {0}", 1);
    EXPECT_TRUE(log->Contains("verbose now"));
    EXPECT_FALSE(log->Contains("never"));

    KorLogger::setLogLevel(7);
    log->Clear();
    KorLogger::Error("T", "silenced");
    // At level 7 the warning about this refused value is filtered too, so the log stays empty.
    KorLogger::setLogLevel(0);
    EXPECT_TRUE(log->Entries().empty());
    EXPECT_EQ(KorLogger::LogLevel(), 7);
}

TEST(IDGenerator, CountsFromOneIndependently) {
    IDGenerator a, b;
    EXPECT_EQ(a.GenId(), 1);
    EXPECT_EQ(a.GenId(), 2);
    EXPECT_EQ(b.GenId(), 1);
    EXPECT_EQ(a.GenId(), 3);
}
