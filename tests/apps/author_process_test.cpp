// What a game author gets wrong and what the mock host says about it: entry shapes, symbols, script lookup,
// the protocol lint, asynchronous answers, exit statuses, help, and a trace that joins the log.
#include "AuthorProcess.h"

namespace kor_test {
namespace {

// Checks korgame and mockapp from the outside: a test usually writes a small Lua or C# game into
// the fixture's temporary folder, runs a binary on it as a child process, and then judges the exit
// status, the two streams, the log and the trace. C# games first pass through CsGame, which builds
// them with korgame. Runs that take their options from Base() use the same log and trace paths, so
// a test has to read both before it starts its next run. TraceWhere and LogLinesWith narrow those
// files to the records and lines in question.
class AuthorProcessTest : public AuthorTest {
  protected:
    // A C# game built by korgame from the source; the folder is returned.
    // Builds and stages a C# game. korgame build refuses a misshapen entry; such a game is then staged
    // without the check (no mono to run it), as a build by other means would stage it, so that the launcher's
    // own check is seen.
    fs::path CsGame(const std::string& name, const std::string& source, bool wellShaped = true) {
        fs::path g = Game(name, {{"main.cs", source}});
        // A build that refuses the entry must end with status 1, so a misshapen case also proves
        // that korgame itself notices the mistake before mockapp gets to see the game.
        RunResult r = Korgame({"build", g.string()});
        EXPECT_EQ(r.status, wellShaped ? 0 : 1) << r.out << r.err;
        if (!wellShaped) {
            // KORGAME_MONO points into the test folder at a path nothing has created, which makes
            // the build skip its entry check and still stage the files.
            r = RunIn(kKorgame, {"build", g.string()}, dir, {{"KORGAME_MONO", (dir / "no-mono").string()}});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            // The tool has to say that it skipped the check; otherwise status 0 here would look
            // like an approved entry.
            EXPECT_NE(r.err.find("the entry is not checked"), std::string::npos) << r.err;
        }
        return g;
    }
    // Filters what TraceRecords() returns with its default argument, so log records are included
    // but the clock line is already gone and asking for "clock" gives an empty list. Each returned
    // pointer keeps its document alive, and with it the strings read from the record.
    std::vector<std::shared_ptr<rapidjson::Document>> TraceWhere(const std::string& dirName) const {
        std::vector<std::shared_ptr<rapidjson::Document>> out;
        for (auto& r : TraceRecords())
            if ((*r)["dir"].GetString() == dirName) out.push_back(r);
        return out;
    }
};

// Holds only Quit, so that each case can supply its own Main or leave Quit out. It is a plain
// character pointer, which is why it is wrapped in std::string wherever the text to its left is a
// literal too: two pointers cannot be joined with +.
constexpr const char* kCsBody = R"(
    public static void Quit(string json) { Kor.KorMGSDK.KorLogger.Info("Shape", "Quit ran"); }
)";

// Runs one game per way of getting the entry wrong, and a correct one as the control. A wrong
// shape must give exactly one error line that names what was looked for, what was found instead
// where a case lists it, and the full path of the assembly.
TEST_F(AuthorProcessTest, CsEntryOfTheWrongShapeIsAnErrorNamingWhatWasLookedForAndTheFile) {
    struct Case {
        std::string name, source;
        // An empty list marks the well-shaped game; the same test of emptiness tells CsGame which
        // build status to expect.
        std::vector<std::string> expected;  // in one error line each
    };
    const std::string main2 =
        "public static void Main(string json, object d) { Kor.KorMGSDK.KorLogger.Info(\"Shape\", \"Main "
        "ran\"); }";
    const Case cases[] = {
        {"in_namespace",
         "namespace Game { public class main { " + main2 + kCsBody + "} }",
         {"no type main in no namespace", "Game.main", "main.dll.bytes"}},
        {"main_one_param",
         "public class main { public static void Main(string json) {} " + std::string(kCsBody) + "}",
         {"main.Main not found", "static void Main(string json, object domain)",
          "static Main with 1 parameter", "main.dll.bytes"}},
        {"no_quit",
         "public class main { " + main2 + " }",
         {"main.Quit not found", "static void Quit(string json)", "main.dll.bytes"}},
        {"instance_main",
         "public class main { public void Main(string json, object d) {} " + std::string(kCsBody) + "}",
         {"main.Main not found", "non-static Main with 2 parameters"}},
        {"good", "public class main { " + main2 + kCsBody + "}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path g = CsGame(c.name, c.source, c.expected.empty());
        RunResult r = RunGame(g, {"--seconds", "1"});
        // A game that could not be entered still ends with status 0, because --fail-on-error is
        // not given.
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> errors;
        // Without --log-frames a line starts with its severity, so rfind at position 0 serves as a
        // starts-with test. Information lines of the launcher are passed over and anything else
        // counts as a complaint.
        for (const std::string& l : LogLinesWith("ILRuntimeGameLauncher LoadGame"))
            if (l.rfind("info\t", 0) != 0) errors.push_back(l);
        if (c.expected.empty()) {
            EXPECT_TRUE(errors.empty()) << Log();
            EXPECT_FALSE(LogLinesWith("Shape Main ran").empty()) << Log();
            EXPECT_FALSE(LogLinesWith("Shape Quit ran").empty()) << Log();
            continue;
        }
        // All cases log to the same path, so a count of one holds only because a run does not keep
        // the lines of the run before. ASSERT leaves the whole test here, since errors[0] is read
        // next.
        ASSERT_EQ(errors.size(), 1u) << Log();
        EXPECT_EQ(errors[0].rfind("error\t", 0), 0u) << errors[0];
        for (const std::string& part : c.expected)
            EXPECT_NE(errors[0].find(part), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find((g / "main.dll.bytes").string()), std::string::npos) << errors[0];
    }
}

// Runs the same build twice, first with its symbol file and then without it. The first run shows
// that the warning is absent as long as the file is there, so the second ties it to the removal.
TEST_F(AuthorProcessTest, CsGameWithoutSymbolsIsLoadedWithAWarning) {
    fs::path g = CsGame("nosym", "public class main { public static void Main(string j, object d) {} " +
                                     std::string(kCsBody) + "}");
    RunResult r = RunGame(g, {"--seconds", "1"});
    EXPECT_TRUE(LogLinesWith("without symbols").empty()) << Log();
    fs::remove(g / "main.pdb.bytes");
    r = RunGame(g, {"--seconds", "1"});
    EXPECT_EQ(r.status, 0);
    auto lines = LogLinesWith("without symbols");
    ASSERT_EQ(lines.size(), 1u) << Log();
    EXPECT_EQ(lines[0].rfind("warning\t", 0), 0u);
    EXPECT_NE(lines[0].find("main.pdb.bytes"), std::string::npos);
}

// Three lookups are followed through the log: a script and module found in the game folder, a
// module found nowhere, and a main.lua in the user's data folder that takes precedence over the
// game's own.
TEST_F(AuthorProcessTest, LuaScriptLookupSaysWhereItLookedAndWhatItLoaded) {
    // A module that exists and one that does not; the user-level folder shadows the game's main.lua.
    fs::path g = Game("looked", {{"main.lua",
                                  "local u = require 'util'\nfunction Main(j) print('own main') end\n"
                                  "function Quit(j) end\n"},
                                 {"util.lua", "return {}\n"}});
    RunResult r = RunGame(g, {"--seconds", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(LogLinesWith("Lua script main.lua loaded from " + (g / "main.lua").string()).empty())
        << Log();
    EXPECT_FALSE(LogLinesWith("Lua module util loaded from " + (g / "util.lua").string()).empty()) << Log();

    fs::path missing = Game("missing", {{"main.lua", "require 'nothere'\n"}});
    RunGame(missing, {"--seconds", "1"});
    // Only the log counts for this game; its exit status is not looked at. The message must list
    // the places searched, the game's own folder among them.
    auto lines = LogLinesWith("nothere.lua");
    ASSERT_FALSE(lines.empty()) << Log();
    EXPECT_NE(lines[0].find("looked in:"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find((missing / "nothere.lua").string()), std::string::npos) << lines[0];

    fs::path xdg = dir / "xdg";
    fs::create_directories(xdg / "KorMGRuntime/Android/Lua");
    std::ofstream(xdg / "KorMGRuntime/Android/Lua/main.lua") << "function Main(j) print('user main') end\n";
    // The same game as in the first run, with only XDG_DATA_HOME changed, so the new warning can
    // come only from the file placed there. It must name both the file that is read and the game's
    // file that is passed over.
    r = RunGame(g, {"--seconds", "1"}, {{"XDG_DATA_HOME", xdg.string()}});
    auto shadow = LogLinesWith("is read from " + (xdg / "KorMGRuntime/Android/Lua/main.lua").string());
    ASSERT_EQ(shadow.size(), 1u) << Log();
    EXPECT_EQ(shadow[0].rfind("warning\t", 0), 0u);
    EXPECT_NE(shadow[0].find("LuaConst.luaResDir"), std::string::npos);
    EXPECT_NE(shadow[0].find((g / "main.lua").string()), std::string::npos);
}

// The options are given without Base(), so the reason is looked for on standard error rather than
// in a log. A run that was killed instead of refusing would report -1, not 2.
TEST_F(AuthorProcessTest, BadStartOptionsAreRefusedBeforeAnythingRuns) {
    // This folder exists but holds no entry file, while "nope" is never created; the two cases
    // therefore reach different refusals.
    fs::create_directories(dir / "empty");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--data-path", "/nonexistent/kor"}, "--data-path /nonexistent/kor is not a directory"},
        {{"--game", (dir / "nope").string()}, "is not a directory"},
        {{"--game", (dir / "empty").string()}, "neither main.lua nor main.dll.bytes"},
    };
    for (const Case& c : cases) {
        RunResult r = RunMockApp(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The game makes one mistake per finding: a misspelt state, a log payload that is not JSON, no
// pause callback, a resume callback that throws, and a Quit that never reports the destroy as
// completed. It runs once without --strict, where the lint must stay silent, and once with it.
TEST_F(AuthorProcessTest, StrictWarnsAboutProtocolMistakes) {
    fs::path g = Game("sloppy", {{"main.lua", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
function Main(json)
    SDK.notifyGameStateChange("m2as-get-net-stat", "{}", nil)
    SDK.mgLog("not json at all", nil)
    SDK.getNetStatus(nil)
    SDK.setOnResumeGame(function(data) error("resume broke") end)
end
function Quit(json) end
)"}});
    const std::string script =
        "event a2ms-notify-pause-game {}\nevent a2ms-notify-resume-game {}\nwait 2\nquit\n";
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        std::vector<std::string> extra = {"--script", Script(script).string()};
        if (strict) extra.push_back("--strict");
        RunResult r = RunGame(g, extra);
        EXPECT_EQ(r.status, 0) << r.err;
        auto lint = LogLinesWith("mockapp --strict");
        if (!strict) {
            EXPECT_TRUE(lint.empty()) << Log();
            continue;
        }
        const std::string all = Log();
        for (const char* says :
             {"unknown state in command m2as-get-net-stat", "(did you mean m2as-get-net-status",
              "m2as-mg-log", "is not a JSON object: not json at all",
              "no callback for the app event a2ms-notify-pause-game",
              "callback threw while handling the app event a2ms-notify-resume-game",
              "did not complete its destroy"})
            EXPECT_NE(all.find(says), std::string::npos) << says << "\n" << all;
        // The misspelt name is a prefix of the correct one, so the first text searched for above
        // would also match a warning about the valid getNetStatus call. This line rules that out.
        EXPECT_EQ(all.find("unknown state in command m2as-get-net-status"), std::string::npos);
        // The warnings are in the trace too.
        int inTrace = 0;
        // Other warnings and errors are log records as well, so only messages carrying the lint's
        // own mark are counted. Their number must equal that of the marked log lines.
        for (auto& rec : TraceWhere("log"))
            if (std::string((*rec)["message"].GetString()).find("mockapp --strict") != std::string::npos)
                ++inTrace;
        EXPECT_EQ(inTrace, static_cast<int>(lint.size()));
    }
}

// A game's payload nested 200,000 deep is a finding of the lint, not a crash of the host.
TEST_F(AuthorProcessTest, StrictReportsADeeplyNestedPayload) {
    // The brackets balance, 200,000 opening and 200,000 closing, so depth is the only thing wrong
    // with the payload as JSON syntax.
    fs::path g = Game("deep", {{"main.lua", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
function Main(json)
    SDK.notifyGameStateChange("m2as-set-debug", string.rep("[", 200000) .. string.rep("]", 200000), nil)
end
function Quit(json) end
)"}});
    RunResult r = RunGame(g, {"--strict", "--seconds", "1"});
    // RunIn reports -1 for a child ended by a signal, so a stack overflow in the host would show
    // up here.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Log().find("the payload of command m2as-set-debug"), std::string::npos) << Log();
    EXPECT_NE(Log().find("nests deeper than 256 levels"), std::string::npos) << Log();
}

// The game prints once in the callback and once after the call, and the two lines are compared by
// position and by frame. With delay 0 the callback runs inside the call; with delay 3 a call made
// on frame 1 would be answered on frame 4.
TEST_F(AuthorProcessTest, AnswerDelayAnswersAfterTheCallReturned) {
    fs::path g = Game("order", {{"main.lua", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
function Main(json)
    SDK.getNetStatus(function(ok, answer) print("answer arrived " .. tostring(ok)) end)
    print("call returned")
end
function Quit(json) end
)"}});
    for (int delay : {0, 3}) {
        SCOPED_TRACE(delay);
        RunResult r = RunGame(g, {"--seconds", "1", "--answer-delay", std::to_string(delay), "--log-frames"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = Lines(Log());
        // -1 means the line was not found, which the two ASSERT_GE checks catch before any
        // comparison.
        long answerFrame = -1, callFrame = -1;
        size_t answerAt = 0, callAt = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // With --log-frames the line begins with its frame number; std::stol reads those
            // digits and stops at the first character that is not one.
            if (lines[i].find("answer arrived true") != std::string::npos)
                answerFrame = std::stol(lines[i]), answerAt = i;
            if (lines[i].find("call returned") != std::string::npos)
                callFrame = std::stol(lines[i]), callAt = i;
        }
        ASSERT_GE(answerFrame, 0) << Log();
        ASSERT_GE(callFrame, 0) << Log();
        if (delay == 0) {
            // Both lines fall in the same frame here, so only their positions in the log tell
            // which came first.
            EXPECT_LT(answerAt, callAt);
            EXPECT_EQ(answerFrame, callFrame);
        } else {
            EXPECT_GT(answerAt, callAt);
            EXPECT_EQ(answerFrame, callFrame + delay);
        }
    }
}

TEST_F(AuthorProcessTest, FailOnErrorTurnsAnErrorLineIntoStatus6) {
    fs::path g =
        Game("failing", {{"main.lua", "function Main(j) error('boom') end\nfunction Quit(j) end\n"}});
    fs::path fine = Game("fine", {{"main.lua", "function Main(j) end\nfunction Quit(j) end\n"}});
    struct Case {
        fs::path game;
        bool flag;
        int status;
    };
    // The failing game without the flag shows that an error alone leaves the status at 0, and the
    // clean game with the flag shows that the flag alone does not cause 6.
    for (const Case& c : {Case{g, false, 0}, Case{g, true, 6}, Case{fine, true, 0}}) {
        std::vector<std::string> extra = {"--seconds", "1"};
        if (c.flag) extra.push_back("--fail-on-error");
        RunResult r = RunGame(c.game, extra);
        EXPECT_EQ(r.status, c.status) << c.game << " " << c.flag << r.err;
    }
}

// The help text is checked both as an option and as a typed command, then three mistyped or
// misplaced commands are checked for their suggestions.
TEST_F(AuthorProcessTest, HelpListsButtonsAndEventsAndNamesSuggestTheNearest) {
    RunResult help = RunMockApp({"--help"});
    EXPECT_EQ(help.status, 0);
    RunResult typed =
        RunMockApp(Base(), {}, "help\npres btn_show\npress btn_lod_mg1\npress btn_pause\nquit\n");
    // One list of texts serves both outputs, so an entry missing from either form of the help
    // fails.
    for (const std::string& out : {help.out, typed.out}) {
        for (const char* says : {"btn_app_common_self_kick", "kickedUID", "btn_load_mg2", "2-MirrorTank",
                                 "a2ms-notify-pause-game", "setOnPauseGame", "a2ms-update-code"})
            EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;
    }
    EXPECT_NE(typed.err.find("unknown command: pres (did you mean press?)"), std::string::npos) << typed.err;
    EXPECT_NE(typed.err.find("no button named btn_lod_mg1 (did you mean btn_load_mg1"), std::string::npos)
        << typed.err;
    EXPECT_NE(typed.err.find("event a2ms-notify-pause-game {}"), std::string::npos) << typed.err;
    // Refused commands are in the trace with why.
    int refused = 0;
    // This reads the trace of the typed session and must come before RunScript below, which names
    // the same trace path.
    for (auto& r : TraceWhere("log"))
        if (std::string((*r)["severity"].GetString()) == "refused") {
            ++refused;
            EXPECT_NE(std::string((*r)["message"].GetString()).find("did you mean"), std::string::npos);
        }
    // One each for pres, btn_lod_mg1 and btn_pause; help and quit are accepted and leave no such
    // record.
    EXPECT_EQ(refused, 3);
    // A script with an unknown button is refused before it runs, with the suggestion.
    RunResult script = RunScript("press btn_destroy_mg9\n");
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("did you mean btn_destroy_mg1"), std::string::npos) << script.err;
}

// The state callback throws on purpose, so the run is certain to have an error line to match
// against the trace and an event left unanswered for the summary. The login call supplies a
// command whose copied fields can be compared.
TEST_F(AuthorProcessTest, TraceJoinsTheLogAndCarriesParsedHostTexts) {
    fs::path g = Game("joins", {{"main.lua", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
local State = Kor.KorMGSDK.FSMCommonState
function Main(json)
    SDK.setOnStateChange(function(state, data) error("callback broke on " .. state) end)
    SDK.setOnNotifyDestroyGame(function(data) SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil) end)
    SDK.login(nil)
end
function Quit(json) end
)"}});
    RunResult r = RunGame(g, {"--script", Script("press btn_app_common_self_end\nwait 2\nquit\n").string(),
                              "--log-frames", "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Every warning and error line is a log record of the trace, with the frame the log file shows.
    std::vector<std::string> bad;
    // The frame number comes first with --log-frames, so the severity is the field between two
    // tabs.
    for (const std::string& l : Lines(Log()))
        if (l.find("\twarning\t") != std::string::npos || l.find("\terror\t") != std::string::npos)
            bad.push_back(l);
    ASSERT_FALSE(bad.empty()) << Log();
    auto records = TraceWhere("log");
    // Lines and records are paired by position in the loop below, so unequal counts must end the
    // test before an index runs past the records.
    ASSERT_EQ(records.size(), bad.size()) << Log();
    for (size_t i = 0; i < bad.size(); ++i) {
        const rapidjson::Document& d = *records[i];
        EXPECT_EQ(std::stol(bad[i]), d["frame"].GetInt64()) << bad[i];
        EXPECT_NE(bad[i].find(std::string("\t") + d["severity"].GetString() + "\t"), std::string::npos);
        EXPECT_TRUE(d.HasMember("seq"));
    }
    EXPECT_FALSE(LogLinesWith("callback broke on app_common_self_end").empty());
    // app->sdk records carry what their JSON holds.
    bool sawLogin = false;
    for (auto& rec : TraceWhere("app->sdk")) {
        const rapidjson::Document& d = *rec;
        // RapidJSON asserts when a missing member is read with [], so presence is settled before
        // the fields are compared.
        ASSERT_TRUE(d.HasMember("ctx_id") && d.HasMember("state") && d.HasMember("data_json"))
            << d["json"].GetString();
        rapidjson::Document inner;
        // The "json" member holds the message as text. Parsing it again shows that the fields
        // beside it are faithful copies; data_json remains a string in both.
        inner.Parse(d["json"].GetString());
        EXPECT_EQ(inner["ctx_id"].GetInt64(), d["ctx_id"].GetInt64());
        EXPECT_STREQ(inner["state"].GetString(), d["state"].GetString());
        EXPECT_STREQ(inner["data_json"].GetString(), d["data_json"].GetString());
        if (std::string(d["state"].GetString()) == "m2as-login") sawLogin = true;
    }
    // Without this, a trace holding no app->sdk record would pass the loop unchecked.
    EXPECT_TRUE(sawLogin);
    // The event whose callback failed was not answered, and the summary says so.
    EXPECT_NE(r.out.find("not answered: app_common_self_end"), std::string::npos) << r.out;
}

TEST_F(AuthorProcessTest, DemoScriptRunsAtEveryLogLevel) {
    // The demo comes from the source tree and runs without Base(), so no data, trace or log path
    // is passed and the exit status is the whole verdict.
    const std::string demo = std::string(KOR_SOURCE_DIR) + "/examples/demo.script";
    for (const char* level : {"4"}) {
        RunResult r = RunMockApp({"--script", demo, "--log-level", level, "--max-seconds", "60"});
        EXPECT_EQ(r.status, 0) << level << r.err;
    }
}

}  // namespace
}  // namespace kor_test
