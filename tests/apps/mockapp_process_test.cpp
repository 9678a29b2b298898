// Process-level tests of the mock host: runs the mockapp binary with scripts, options and faults, and checks
// its exit status, its trace and its log.
#include "MockAppProcess.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kor_test;
namespace fs = std::filesystem;

// A help run ends with status 0 and its text on standard output, while a refused command line ends
// with status 2 and says something on standard error.
TEST_F(MockAppProcessTest, HelpAndBadArguments) {
    RunResult help = RunMockApp({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--script"), std::string::npos);
    EXPECT_NE(help.out.find("--get-code-url"), std::string::npos);
    // The last row is refused for its plain http address: CodeFetchFailuresSendNoLoadEvent passes
    // the https form of the same address, and that run starts and exits with 0. The "1/x" row has
    // a fraction whose second part is no number.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--fps", "0"},
             {"--fixed-step", "0"},
             {"--fixed-step", "1/x"},
             {"--fast", "--press", "btn_show"},
             {"--no-such-option"},
             {"--max-seconds", "x"},
             {"--script", "/no/such/file"},
             {"--get-code-url", "http://127.0.0.1:1/login/v3", "--press", "btn_show"}}) {
        RunResult r = RunMockApp(bad);
        // The failure text names only the first argument, so the two --fixed-step rows read alike
        // when one of them fails.
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_FALSE(r.err.empty()) << bad[0];
    }
}

// A script with one fault, the line the fault is on, counted from 1, and a piece of the message
// expected for it.
struct ScriptErrorCase {
    std::string script;
    int line;
    const char* message;
};

TEST_F(MockAppProcessTest, BadScriptLinesAreReportedWithTheirLineNumber) {
    const ScriptErrorCase cases[] = {
        {"# comment\n\njump btn_show\n", 3, "unknown command: jump"},
        {"wait abc\n", 1, "bad number of frames"},
        {"wait 1.5x\n", 1, "bad number of frames"},
        {"wait -3s\n", 1, "bad number of seconds"},
        {"wait 2\nwait-log\n", 2, "wait-log needs a text"},
        {"wait-log \"open\n", 1, "unterminated"},
        {"event app_x {not json}\n", 1, "not valid JSON"},
        {"event app_x\n", 1, "needs a JSON text"},
        {"press\n", 1, "press needs a button name"},
        {"press a b\n", 1, "press takes one button name"},
        {"wait 1\nquit now\n", 2, "quit takes no argument"},
        {"wait 1\npress btn_nope\n", 2, "no button named btn_nope"},
    };
    for (const ScriptErrorCase& c : cases) {
        RunResult r = RunScript(c.script);
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_NE(r.err.find(":" + std::to_string(c.line) + ": "), std::string::npos) << c.script << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << r.err;
        // Even the destroy event that the panel sends as a normal run ends has to be missing here.
        EXPECT_TRUE(EventStates().empty()) << "a bad script runs nothing";
    }
}

// Plays one whole session from load to quit, then checks it three ways: the order of the events,
// the shape of the trace records, and that login codes are cut short wherever they are written.
TEST_F(MockAppProcessTest, LoadEventsDestroyRunsTheGameAndRedactsTheCode) {
    // The waits tie the script to the game's progress rather than to frames. The self-kick is
    // pressed only after "update code" is in the log, so the order of the states expected below
    // does not depend on how fast the login answers.
    RunResult r = RunScript(
        "wait-log \"KorMGSDK KorMGSDK Start\"\n"
        "press btn_load_mg1\n"
        "wait-log \"EchoGame login answered ok = True\" 10\n"
        "wait-log \"update code\" 10\n"
        "press btn_app_common_self_kick\n"
        "event app_custom_state {\"a\":1}\n"
        "press btn_destroy_mg1\n"
        "wait-log \"EchoGame Quit\" 5\n"
        "quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The last destroy event is the panel's own, sent as the run ends.
    EXPECT_EQ(EventStates(),
              (std::vector<std::string>{"a2ms-notify-load-game", "a2ms-update-code", "app_common_self_kick",
                                        "app_custom_state", "a2ms-notify-destroy-game",
                                        "a2ms-notify-destroy-game"}));
    const std::string log = Log();
    // Severity and message are separated by a tab, and the closing line feed makes the value
    // exactly 1, so 10 would not pass.
    EXPECT_NE(log.find("info\ttframeworkType___1\n"), std::string::npos);
    EXPECT_NE(log.find("EchoGame state change app_common_self_kick = {\"kickedUID\":\"3332221110\"}"),
              std::string::npos);
    EXPECT_NE(log.find("EchoGame state change app_custom_state = {\"a\":1}"), std::string::npos);

    // Every record is numbered, framed and shaped as the trace contract says (log records included: they
    // share the numbering).
    auto trace = TraceRecords();
    // An empty trace would pass the loop below without a check and leave nothing for trace[0], so
    // the test stops here if there are too few records.
    ASSERT_GT(trace.size(), 10u);
    long lastFrame = 0;
    std::string traceId;
    for (size_t i = 0; i < trace.size(); ++i) {
        const rapidjson::Document& d = *trace[i];
        // Numbers start at 1 and have no gaps: the record at index 0 has seq 1. Frames may repeat,
        // since several records can fall into one frame, but may not go back.
        EXPECT_EQ(d["seq"].GetInt64(), static_cast<int64_t>(i + 1));
        EXPECT_GE(d["frame"].GetInt64(), lastFrame);
        lastFrame = static_cast<long>(d["frame"].GetInt64());
        std::string direction = d["dir"].GetString();
        if (direction == "app->sdk") {
            EXPECT_TRUE(d.HasMember("entry") && d.HasMember("json"));
        } else if (direction == "log") {
            EXPECT_TRUE(d.HasMember("severity") && d.HasMember("message"));
        } else {
            // This has to be an ASSERT: the lines below read members such as "call" by name, and
            // rapidjson asserts when a member is missing.
            ASSERT_EQ(direction, "sdk->app");
            std::string call = d["call"].GetString();
            EXPECT_TRUE(call == "onGameCustomCommand" || call == "onAppCustomCommandEventCallback") << call;
            EXPECT_TRUE(d.HasMember("ctx_id") && d.HasMember("state") && d.HasMember("data_json"));
            // Commands to the game carry "cmd" and "param" on top of the members that both calls
            // share.
            if (call == "onGameCustomCommand") {
                EXPECT_TRUE(d.HasMember("cmd") && d.HasMember("param"));
            }
        }
    }
    // The ready notice comes before anything the script causes. It is also the one command beyond
    // the 10000 that the flood test counts.
    EXPECT_STREQ((*trace[0])["state"].GetString(), "m2as-kor-mg-sdk-game-object-ready");

    // No 32-digit code appears anywhere but the trace id; codes show as 4 digits and an ellipsis.
    const std::string traceText = ReadFile(dir / "trace.jsonl");
    std::smatch m;
    // The id sits in JSON that is itself a string inside JSON, so its quotes are escaped. The
    // pattern allows any number of backslashes before a quote, none included.
    std::regex idRe(R"(kor_sdk_trace_id\\*\":\\*\"([0-9a-f]{32}))");
    ASSERT_TRUE(std::regex_search(traceText, m, idRe));
    traceId = m[1];
    std::regex hex32("[0-9a-f]{32}");
    // Any run of 32 hex digits other than the trace id fails, in the trace and in the log alike.
    // The id has to be read first, because it has the same form as a code.
    for (const std::string* text : {&traceText, &log})
        for (auto it = std::sregex_iterator(text->begin(), text->end(), hex32); it != std::sregex_iterator();
             ++it)
            EXPECT_EQ(it->str(), traceId) << "a login code in the clear";
    // The three bytes are the UTF-8 form of the ellipsis. It must follow the fourth digit
    // directly, so a code cut after five digits would not match.
    EXPECT_TRUE(std::regex_search(traceText, std::regex("code\\\\+\":\\\\+\"[0-9a-f]{4}\xE2\x80\xA6")));
    EXPECT_TRUE(std::regex_search(log, std::regex("OnLoadMG getCode code = [0-9a-f]{4}\xE2\x80\xA6")));
}

// One way for the code fetch to fail: the environment and extra arguments that bring it about,
// then the return code and the detail text the log must show.
struct FaultCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> extra;
    int retCode;
    const char* detail;
};

TEST_F(MockAppProcessTest, CodeFetchFailuresSendNoLoadEvent) {
    // The return code is -1 when no usable answer arrived and the service's own number when one
    // did: 1 for "ret_code 1", and 0 for an empty code, which still counts as a failure. Refused,
    // timed-out and untrusted connections share one detail text, while status 500 has its own.
    const FaultCase cases[] = {
        {"refused",
         {},
         {"--get-code-url", "https://127.0.0.1:1/login/v3"},
         -1,
         "doPost request.result = connection error"},
        {"timeout",
         {{"KOR_TEST_CODE_SERVICE_FAULT", "delay:4000"}, {"KOR_TEST_GET_CODE_TIMEOUT", "1"}},
         {},
         -1,
         "doPost request.result = connection error"},
        {"500", {{"KOR_TEST_CODE_SERVICE_FAULT", "500"}}, {}, -1, "doPost request.result = protocol error"},
        {"not json", {{"KOR_TEST_CODE_SERVICE_FAULT", "not-json"}}, {}, -1, "getCode fail respData = "},
        {"ret_code 1", {{"KOR_TEST_CODE_SERVICE_FAULT", "ret-code-1"}}, {}, 1, "getCode success respData = "},
        {"empty code", {{"KOR_TEST_CODE_SERVICE_FAULT", "empty-code"}}, {}, 0, "getCode success respData = "},
        {"untrusted",
         {{"KOR_TEST_CODE_SERVICE_FAULT", "untrusted"}},
         {},
         -1,
         "doPost request.result = connection error"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The three frames after the failure give a load event sent by mistake time to reach the
        // trace before the run quits.
        RunResult r =
            RunScript("press btn_load_mg1\nwait-log \"OnLoadMG getCode fail retCode\" 10\nwait 3\nquit\n",
                      c.env, c.extra);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = Log();
        // The line feed after the number keeps an expected 1 from matching a longer number such as
        // 10.
        EXPECT_NE(log.find("error\tKorMGSDK MockAppLaunchGame OnLoadMG getCode fail retCode = " +
                           std::to_string(c.retCode) + "\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.detail), std::string::npos);
        // The load test finds this text after a login that worked, so its absence shows that the
        // launch stopped at the failed fetch.
        EXPECT_EQ(log.find("tframeworkType___"), std::string::npos);
        // Only the panel's destroy event as the run ends.
        EXPECT_EQ(EventStates(), (std::vector<std::string>{"a2ms-notify-destroy-game"}));
    }
}

// The order is judged by the game, which logs how many answers came out of turn; the trace is then
// used to check that no command or answer was lost.
TEST_F(MockAppProcessTest, TenThousandCommandsFromOneFrameAreAnsweredInOrder) {
    UseGame("flood_game");
    RunResult r = RunScript("press btn_load_mg1\nwait-log \"FloodGame flood answered\" 20\nquit\n", {},
                            {"--log-level", "6"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Log().find("FloodGame flood answered 10000 out of order 0"), std::string::npos);
    size_t commands = 0, answers = 0;
    for (auto& d : Trace()) {
        // Records towards the app name their function in "call" and those towards the SDK in
        // "entry", so one of the two has to be there.
        std::string name = d->HasMember("call") ? (*d)["call"].GetString() : (*d)["entry"].GetString();
        if (name == "onGameCustomCommand") ++commands;
        if (name == "OnGameCustomCommandCallback") ++answers;
    }
    EXPECT_EQ(commands, 10001u);  // and the SDK-ready notice
    // The ready notice is answered as well, which makes 10000 + 1 answers too.
    EXPECT_EQ(answers, 10001u);
}

// The two limits have their own statuses: 3 when the whole run exceeds --max-seconds, 4 when a
// single wait-log runs out of time. The script of 100000 frames is there so that the run limit
// strikes first.
TEST_F(MockAppProcessTest, BoundsEndTheRunWithTheirStatus) {
    RunResult slow = RunScript("wait 100000\n", {}, {"--max-seconds", "0.5"});
    EXPECT_EQ(slow.status, 3);
    EXPECT_NE(slow.err.find("--max-seconds"), std::string::npos);
    RunResult never = RunScript("wait-log \"never written\" 0.3\n");
    EXPECT_EQ(never.status, 4);
    EXPECT_NE(never.err.find("line 1: wait-log timed out"), std::string::npos);
}

TEST_F(MockAppProcessTest, InteractiveCommandsComeFromStandardInput) {
    std::vector<std::string> args = Base();
    RunResult r = RunMockApp(
        args, {}, "help\nwait 2\npress btn_app_common_self_end\nbogus\npress btn_nope\nwait 1s\nquit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("press NAME"), std::string::npos);
    EXPECT_NE(r.err.find("line 4: unknown command: bogus"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no button named btn_nope"), std::string::npos) << r.err;
    EXPECT_EQ(EventStates(), (std::vector<std::string>{"app_common_self_end", "a2ms-notify-destroy-game"}));
}

TEST_F(MockAppProcessTest, PressOptionsRunInOrder) {
    std::vector<std::string> args = Base();
    // The first btn_show hides the panel's buttons and the second brings them back, so the kick
    // between them is lost while the volume button after them works.
    for (const char* b : {"btn_app_common_self_captain", "btn_show", "btn_app_common_self_kick", "btn_show",
                          "btn_app_common_game_sound_volume"}) {
        args.push_back("--press");
        args.push_back(b);
    }
    RunResult r = RunMockApp(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The kick button was hidden when it was pressed.
    EXPECT_EQ(EventStates(),
              (std::vector<std::string>{"app_common_self_captain", "app_common_game_sound_volume",
                                        "a2ms-notify-destroy-game"}));
    EXPECT_NE(
        Log().find("warning\tmockapp press btn_app_common_self_kick: the button did not take the click"),
        std::string::npos);
    // A name that no button has is refused with status 2, whereas a hidden button above costs only
    // a warning and leaves the status at 0.
    RunResult bad = RunMockApp({"--data-path", (dir / "data").string(), "--press", "btn_nope"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("no button named btn_nope"), std::string::npos);
}

// A run driven by --press ends after the last press settles; with --seconds it goes on, so the game's
// routines run.
TEST_F(MockAppProcessTest, SecondsKeepAPressedRunGoingForTheGamesRoutines) {
    UseGame("routine_game");
    // The run without --seconds is the counter-check: the game's Main must run both times, but the
    // routine's line, due after one second, may appear only in the longer run.
    for (bool withSeconds : {false, true}) {
        SCOPED_TRACE(withSeconds ? "--seconds 2.5" : "no --seconds");
        std::vector<std::string> args = Base();
        args.insert(args.end(), {"--press", "btn_load_mg1"});
        if (withSeconds) args.insert(args.end(), {"--seconds", "2.5"});
        RunResult r = RunMockApp(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(Log().find("RoutineGame Main"), std::string::npos) << Log();
        EXPECT_EQ(Log().find("RoutineGame routine ran after one second") != std::string::npos, withSeconds)
            << Log();
    }
}

// The summary prints a game's states escaped as the log writes them: a line feed or a terminal escape in a
// state cannot break the table or clear the terminal.
TEST_F(MockAppProcessTest, TheSummaryEscapesTheGamesTexts) {
    // Lua reads \27 as a decimal escape, so the state holds a real escape character (hex 1b) after
    // a real line feed. The raw string leaves both for Lua to decode.
    std::ofstream(dir / "data/Examples/1-KorGame/Output/main.lua") << R"(
function Main(json)
    Kor.KorMGSDK.KorMGSDK.notifyGameStateChange("mg_state\n\27[2Jcleared", "{}", function(ok, answer)
        Kor.KorMGSDK.KorLogger.Debug("Escaper", "answered")
    end)
end
function Quit(json) end
)";
    std::vector<std::string> args = Base();
    args.insert(args.end(), {"--press", "btn_load_mg1", "--seconds", "1.5", "--summary"});
    RunResult r = RunMockApp(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The answer in the log proves that the state was really sent. Without it, the check for a
    // missing escape character would also pass for a game that never ran.
    ASSERT_NE(Log().find("Escaper answered"), std::string::npos) << Log();
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mg_state\\n\\x1b[2Jcleared "), std::string::npos) << r.out;
    // Searching backwards from position 0 tests the start of the line alone. It catches a summary
    // that drops the escape character but keeps the line feed.
    for (const std::string& line : Lines(r.out)) EXPECT_NE(line.rfind("[2Jcleared", 0), 0u) << line;
}

// A listener that fails every frame is written once, then folded into one counted line a second, in the file
// and on the console alike.
TEST_F(MockAppProcessTest, ALineRepeatedEveryFrameIsFoldedInEverySink) {
    // Indexing nil raises an error on each call, and UpdateBeat calls the listener once a frame,
    // which gives the steady stream of equal lines.
    std::ofstream(dir / "data/Examples/1-KorGame/Output/main.lua") << R"(
local function onUpdate() local t = nil; return t.x end
function Main(json) UpdateBeat:Add(onUpdate) end
function Quit(json) end
)";
    std::vector<std::string> args = Base();
    args.insert(args.end(), {"--press", "btn_load_mg1", "--seconds", "2.5", "--fps", "60"});
    RunResult r = RunMockApp(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    const std::string* outputs[] = {&log, &r.err};
    for (const std::string* text : outputs) {
        // "lines" counts what was written and "shown" the failures it stands for: a plain line
        // adds 1, and one ending in "(repeated 59 times in the last second)" adds 59.
        size_t lines = 0, shown = 0;
        for (const std::string& line : Lines(*text)) {
            if (line.find("UpdateBeat listener failed") == std::string::npos) continue;
            ++lines;
            const size_t at = line.find(" (repeated ");
            // The searched text is 11 characters long, so at + 11 is the first digit, and stoul
            // stops at the space after the number.
            shown += at == std::string::npos ? 1 : std::stoul(line.substr(at + 11));
            if (at != std::string::npos) {
                EXPECT_TRUE(line.ends_with(" times in the last second)")) << line;
            }
        }
        // About 140 failures in 2.3 s of frames, in at most one line and three counts.
        EXPECT_GE(lines, 2u) << *text;
        EXPECT_LE(lines, 5u) << *text;
        EXPECT_GE(shown, 100u) << *text;
    }
}

// The demo of the README, on the sample games of the build.
TEST_F(MockAppProcessTest, DemoScriptRunsOnTheSampleGames) {
    const fs::path data = fs::path(KOR_BUILD_DIR) / "data";
    // Without the staged games the test is skipped rather than failed, so a build that lacks them
    // still passes.
    if (!fs::exists(data / "Examples/1-KorGame/Output/main.lua") ||
        !fs::exists(data / "Examples/3-ILRuntimeDemo/Output/main.dll.bytes"))
        GTEST_SKIP() << "the sample games are not staged in " << data;
    RunResult r = RunMockApp({"--script", (fs::path(KOR_SOURCE_DIR) / "examples/demo.script").string(),
                              "--summary", "--trace", (dir / "trace.jsonl").string(), "--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mock host summary"), std::string::npos);
    auto states = EventStates();
    ASSERT_FALSE(states.empty());
    // The set answers whether a state was seen at all, in any order. The count of loads below
    // needs the list, where repeats are kept: one load for each of the two games.
    std::set<std::string> seen(states.begin(), states.end());
    for (const char* s : {"a2ms-notify-load-game", "a2ms-notify-destroy-game", "app_common_self_in",
                          "app_common_self_text_hit", "app_common_game_add_ai_players"})
        EXPECT_TRUE(seen.count(s)) << s;
    EXPECT_EQ(std::count(states.begin(), states.end(), "a2ms-notify-load-game"), 2);
}

}  // namespace
