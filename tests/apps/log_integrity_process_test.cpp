// Process-level tests of log and trace integrity: whatever a game writes, every message is one line of its
// own with its severity (log file and console), no terminal control reaches the console, one huge message is
// capped, every trace line is valid UTF-8 JSON, and the script's event check reads JSON as the SDK does.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <string>
#include <vector>

#include "MockAppProcess.h"

namespace {

using namespace kor_test;

bool StartsWithSeverity(const std::string& line) {
    return line.rfind("info\t", 0) == 0 || line.rfind("warning\t", 0) == 0 || line.rfind("error\t", 0) == 0;
}

TEST_F(MockAppProcessTest, AGameCannotForgeLogLinesOrBreakTheTrace) {
    UseGame("forge_game");
    RunResult r = RunScript(
        "press btn_load_mg1\n"
        "wait-log \"ForgeGame mgLog answered\" 10\n"
        "wait-log \"ForgeGame state change answered ok = true\" 10\n"
        "wait-log \"ForgeGame before the error\" 5\n"
        "wait 2\n"
        "quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();

    // One line per message, each with its severity, in the file and on the console.
    for (const std::string& line : Lines(log)) EXPECT_TRUE(StartsWithSeverity(line)) << line;
    for (const std::string& line : Lines(r.out)) EXPECT_TRUE(line.rfind("info\t", 0) == 0) << line;
    for (const std::string& line : Lines(r.err))
        EXPECT_TRUE(StartsWithSeverity(line) || line.rfind("mockapp: ", 0) == 0) << line;
    const std::string* outputs[] = {&log, &r.out, &r.err};
    for (const std::string* text : outputs) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos) << "a terminal escape reached an output";
        EXPECT_EQ(text->find('\r'), std::string::npos);
        for (const std::string& line : Lines(*text)) {
            EXPECT_NE(line.rfind("error\tKorMGSDK ForgeGame forged", 0), 0u) << "a forged line: " << line;
            EXPECT_NE(line.rfind("warning\tForgeGame print two", 0), 0u) << "a forged line: " << line;
        }
        EXPECT_EQ(text->find('\0'), std::string::npos);
    }
    EXPECT_NE(log.find("info\tKorMGSDK ForgeGame forged one\\nerror\tKorMGSDK ForgeGame forged two\\r\\n"
                       "\\x1b[31mred\\x1b[0m nul\\x00end\n"),
              std::string::npos)
        << log.substr(0, 4000);
    EXPECT_NE(log.find("ForgeGame print one\\nwarning\tForgeGame print two\n"), std::string::npos);
    EXPECT_NE(log.find("ForgeGame failed\\nerror\tKorMGSDK ForgeGame forged by an error"), std::string::npos);
    EXPECT_NE(log.find("stack traceback:\\n"), std::string::npos) << "the Lua traceback is one line too";

    // The 200 kB message is written once per sink, cut at 64 KiB with its size.
    const std::string bigStart = "warning\tKorMGSDK ForgeGame big x";
    const size_t at = log.find(bigStart);
    ASSERT_NE(at, std::string::npos);
    const std::string bigLine = log.substr(at, log.find('\n', at) - at);
    const std::string total = std::to_string(std::string("KorMGSDK ForgeGame big  tail").size() + 200000);
    EXPECT_TRUE(bigLine.ends_with("x\xE2\x80\xA6 (" + total + " bytes)"))
        << bigLine.substr(bigLine.size() - 100);
    EXPECT_LT(bigLine.size(), 64u * 1024 + 100);
    EXPECT_LT(r.err.size(), 70u * 1024) << "the console got the whole message";

    // Every trace line is valid UTF-8 JSON; the records whose texts were not UTF-8 say so.
    int replaced = 0;
    for (const std::string& line : Lines(ReadFile(dir / "trace.jsonl"))) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseValidateEncodingFlag>(line.data(), line.size());
        ASSERT_FALSE(d.HasParseError()) << "not valid UTF-8 JSON: " << line;
        if (!d.HasMember("replaced")) continue;
        EXPECT_TRUE(d["replaced"].IsBool() && d["replaced"].GetBool());
        ++replaced;
        std::string texts;
        for (const char* key : {"state", "data_json", "json"})
            if (d.HasMember(key) && d[key].IsString()) texts += d[key].GetString();
        EXPECT_NE(texts.find("\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << line;
    }
    // The state change's answer echoes the state: the mock host wrote it as UTF-8 itself, so the SDK could
    // read it and the trace had nothing to replace.
    EXPECT_EQ(replaced, 2) << "the mgLog command and the state change";
}

// With standard output and standard error on one pipe (`2>&1 | cat`), every console line arrives whole and in
// the order it was logged, the game's prints among the log's info lines and warnings.
TEST_F(MockAppProcessTest, ConsoleLinesOnOneSharedPipeAreWholeAndInOrder) {
    std::ofstream(dir / "data/Examples/1-KorGame/Output/main.lua") << R"(
function Main(json)
    local pad = string.rep("p", 300)
    for i = 1, 600 do
        if i % 3 == 0 then
            Kor.KorMGSDK.KorLogger.Warn("Torn", "line " .. i .. " " .. pad)
        elseif i % 3 == 1 then
            print("Torn line " .. i .. " " .. pad)
        else
            Kor.KorMGSDK.KorLogger.Info("Torn", "line " .. i .. " " .. pad)
        end
    end
end
function Quit(json) end
)";
    RunResult r = RunIn(kBinary,
                        {"--data-path", (dir / "data").string(), "--press", "btn_load_mg1", "--seconds", "1",
                         "--max-seconds", "30"},
                        fs::current_path(), {}, "", true);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    int next = 1;
    for (const std::string& line : Lines(r.out)) {
        EXPECT_TRUE(StartsWithSeverity(line) || line.rfind("mockapp", 0) == 0) << "a torn line: " << line;
        const size_t at = line.find("Torn line ");
        if (at == std::string::npos) continue;
        EXPECT_EQ(std::stoi(line.substr(at + 10)), next) << line.substr(0, 80);
        EXPECT_TRUE(line.ends_with(std::string(300, 'p'))) << line.substr(0, 80);
        ++next;
    }
    EXPECT_EQ(next, 601);
}

TEST_F(MockAppProcessTest, TheScriptsEventCheckReadsJsonAsTheSdkDoes) {
    struct Case {
        const char* name;
        std::string line;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"data not UTF-8", "event app_x {\"a\":\"\xFF\"}", "the data is not valid JSON"},
        {"data cut inside a character", "event app_x {\"a\":\"\xE4\xBD\"}", "the data is not valid JSON"},
        {"NUL then more data", std::string("event app_x {\"a\":1}\0{\"b\":2}", 27),
         "the data is not valid JSON"},
        {"state not UTF-8", "event app_\xC0\xAF {}", "the state is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunScript("wait 1\n" + c.line + "\n");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(":2: event: " + std::string(c.message)), std::string::npos) << r.err;
        EXPECT_TRUE(EventStates().empty());
    }
    RunResult ok = RunScript("event app_\xE4\xBD\xA0 {\"a\":\"\xE4\xBD\xA0\"}\nquit\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The event as sent, then the panel's destroy event that ends every run.
    EXPECT_EQ(EventStates(), (std::vector<std::string>{"app_\xE4\xBD\xA0", "a2ms-notify-destroy-game"}));
}

}  // namespace
