// One message, one line: escaping and capping in the line-oriented sinks, UTF-8 repair, and logging while the
// process ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/LogText.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string message;
    std::string line;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class LogLineTextTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogLineTextTest, EscapesWhatCouldBreakOrForgeALine) {
    EXPECT_EQ(eng::LogLineText(GetParam().message), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineTextTest,
    ::testing::Values(
        EscapeCase{"plain", "KorMGSDK T hello {\"a\":1}", "KorMGSDK T hello {\"a\":1}"},
        EscapeCase{"tab stays", "a\tb", "a\tb"},
        EscapeCase{"forged line", "ok\nerror\tKorMGSDK forged", "ok\\nerror\tKorMGSDK forged"},
        EscapeCase{"carriage return", "progress\r\nnext", "progress\\r\\nnext"},
        EscapeCase{"ANSI colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        EscapeCase{"NUL and other controls", std::string("a\0b\x07\x08\x0c\x7f", 7),
                   "a\\x00b\\x07\\x08\\x0c\\x7f"},
        EscapeCase{"C1 control as UTF-8",
                   "x\xC2\x9B"
                   "31m",
                   "x\\u009b31m"},
        EscapeCase{"line separators",
                   "a\xE2\x80\xA8"
                   "b\xE2\x80\xA9",
                   "a\\u2028b\\u2029"},
        EscapeCase{"other UTF-8 stays", "已经有游戏进行中 \xF0\x9F\x98\x80",
                   "已经有游戏进行中 \xF0\x9F\x98\x80"},
        EscapeCase{"bytes that are not UTF-8", "a\xFF\xC3(\xED\xA0\x80", "a\\xff\\xc3(\\xed\\xa0\\x80"},
        EscapeCase{"exception text over several lines",
                   "System.Exception: boom\n  at Game.Main () [0x00001]\n  at (wrapper runtime-invoke)",
                   "System.Exception: boom\\n  at Game.Main () [0x00001]\\n  at (wrapper runtime-invoke)"},
        EscapeCase{"backslashes stay", R"(a\nb \\ \x1b)", R"(a\nb \\ \x1b)"}),
    [](const ::testing::TestParamInfo<EscapeCase>& param) {
        std::string n = param.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(LogLineText, ALongMessageIsCutWithItsSize) {
    std::string big(eng::kMaxLoggedBytes + 100, 'a');
    EXPECT_EQ(eng::LogLineText(big), std::string(eng::kMaxLoggedBytes, 'a') + "\xE2\x80\xA6 (" +
                                         std::to_string(big.size()) + " bytes)");
    EXPECT_EQ(eng::LogLineText(std::string(eng::kMaxLoggedBytes, 'b')),
              std::string(eng::kMaxLoggedBytes, 'b'));
    // The cut falls before a character, never inside one.
    std::string wide = std::string(eng::kMaxLoggedBytes - 1, 'a') + "\xE2\x82\xAC" + "tail";
    EXPECT_EQ(eng::LogLineText(wide), std::string(eng::kMaxLoggedBytes - 1, 'a') + "\xE2\x80\xA6 (" +
                                          std::to_string(wide.size()) + " bytes)");
    // Escapes may lengthen the line but never add one.
    std::string breaks(3 * eng::kMaxLoggedBytes, '\n');
    std::string line = eng::LogLineText(breaks);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.size(), 2 * eng::kMaxLoggedBytes + std::string("\xE2\x80\xA6 (196608 bytes)").size());
}

TEST(ReplaceInvalidUtf8, ReplacesEachBadByteAndKeepsTheRest) {
    struct Case {
        std::string in, out;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"plain ascii", "plain ascii", false},
        {"\xE4\xBD\xA0\xF0\x9F\x98\x80", "\xE4\xBD\xA0\xF0\x9F\x98\x80", false},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         true},
        {"\xC3", "\xEF\xBF\xBD", true},                                                  // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", true},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},                  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},  // beyond U+10FFFF
        {std::string("nul\0ok", 6), std::string("nul\0ok", 6), false},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(eng::ReplaceInvalidUtf8(text), c.replaced) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

// Every message is exactly one "severity<TAB>message" line of the file, whatever it holds.
TEST(FileSink, EveryMessageIsOneLineWithItsSeverity) {
    const auto path = TempPath("log_text_file_sink");
    std::filesystem::remove(path);
    const std::vector<std::pair<eng::LogSeverity, std::string>> messages = {
        {eng::LogSeverity::Info, "one\ntwo\r\nthree"},
        {eng::LogSeverity::Warning, "stack traceback:\n\t[C]: in ?\n\tmain.lua:3: in main chunk"},
        {eng::LogSeverity::Error, std::string("\x1b[2J\0", 5) + "\nerror\tforged"},
        {eng::LogSeverity::Info, std::string(200000, 'x')},
    };
    {
        auto sink = std::make_shared<eng::FileSink>(path.string());
        for (const auto& [severity, message] : messages) sink->Write(severity, message);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), messages.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::string(eng::SeverityWord(messages[i].first)) + "\t" +
                                eng::LogLineText(messages[i].second));
    }
    EXPECT_EQ(lines[2], "error\t\\x1b[2J\\x00\\nerror\tforged");
    EXPECT_LT(lines[3].size(), eng::kMaxLoggedBytes + 64);
    std::filesystem::remove(path);
}

// Logs from its destructor when armed. Made before main, so it is destroyed after every static made later,
// such as a registry the log creates on its first use.
struct LogsAtExit {
    bool armed = false;
    ~LogsAtExit() {
        if (armed) eng::Log::Warning("last words\nfrom a static destructor");
    }
};
LogsAtExit gLogsAtExit;

// A process whose static destructors log after main has returned and the log's own statics would be gone:
// the line still reaches a live sink (ASan reports any use of freed sinks as an error exit).
TEST(LogTeardownDeathTest, LoggingFromAStaticDestructorAtExitIsSafe) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the log is first used below
    // The child runs this body again: the file's name comes to it through the environment.
    if (!std::getenv("KOR_TEST_TEARDOWN_LOG"))
        setenv("KOR_TEST_TEARDOWN_LOG", TempPath("log_text_teardown").c_str(), 1);
    const std::string path = std::getenv("KOR_TEST_TEARDOWN_LOG");
    EXPECT_EXIT(
        {
            eng::Log::ResetToConsole();
            eng::Log::AddSink(std::make_shared<eng::FileSink>(path));
            eng::Log::Info("running");
            gLogsAtExit.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "warning\tlast words\\\\nfrom a static destructor");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "info\trunning\nwarning\tlast words\\nfrom a static destructor\n");
    std::filesystem::remove(path);
}

}  // namespace
