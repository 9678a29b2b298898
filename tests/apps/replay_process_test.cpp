// mockapp --replay: a recorded session of a sample game, played back against the game, matches; an edited,
// cut or foreign recording is reported with its line and both texts.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/apps/MockAppProcess.h"

namespace kor_test {
namespace {

// The sample games as the build stages them.
const std::string kBuildData = std::string(KOR_BUILD_DIR) + "/data";

class ReplayProcessTest : public MockAppProcessTest {
  protected:
    fs::path Recording() const { return dir / "recorded.jsonl"; }

    // Records a session of the sample behind the load button: load, two host events, destroy.
    void Record(const std::string& load, const std::string& destroy) {
        RunResult r = RunMockApp({"--data-path", kBuildData, "--trace", Recording().string(), "--log-file",
                                  (dir / "record.log").string(), "--max-seconds", "30", "--press", load,
                                  "--press", "btn_app_common_self_in_true", "--press",
                                  "btn_app_common_game_sound_volume", "--press", destroy});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_GT(Lines(ReadFile(Recording())).size(), 20u);
    }

    RunResult Replay(const fs::path& trace, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--data-path",   kBuildData,   "--replay",
                                         trace.string(),  "--log-file", (dir / "replay.log").string(),
                                         "--max-seconds", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunMockApp(args);
    }

    fs::path Write(const std::string& name, const std::string& text) const {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

std::string Join(const std::vector<std::string>& lines, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

TEST_F(ReplayProcessTest, RecordedSessionsOfTheSamplesReplayToAMatch) {
    struct Case {
        const char* name;
        const char* load;
        const char* destroy;
    };
    for (const Case& c : {Case{"Lua sample", "btn_load_mg1", "btn_destroy_mg1"},
                          Case{"C# sample", "btn_load_mg4", "btn_destroy_mg4"}}) {
        SCOPED_TRACE(c.name);
        Record(c.load, c.destroy);
        fs::path replayTrace = dir / "replayed.jsonl";
        RunResult r = Replay(Recording(), {"--trace", replayTrace.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("matches"), std::string::npos) << r.out;
        // The replay's own trace holds what the game sent, in the recorded order of states, and no login
        // code was fetched.
        auto states = [](const std::string& text) {
            std::vector<std::string> out;
            for (const std::string& line : Lines(text)) {
                rapidjson::Document d;
                d.Parse(line.c_str());
                if (d.IsObject() && d["dir"] == "sdk->app") out.push_back(d["state"].GetString());
            }
            return out;
        };
        EXPECT_EQ(states(ReadFile(replayTrace)), states(ReadFile(Recording())));
        EXPECT_EQ(ReadFile(dir / "replay.log").find("login-code service"), std::string::npos);
    }
}

TEST_F(ReplayProcessTest, AnEditedFieldIsTheFirstDifferenceWithBothTexts) {
    Record("btn_load_mg1", "btn_destroy_mg1");
    std::vector<std::string> lines = Lines(ReadFile(Recording()));
    // The vibrate command's payload as the game did not send it.
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size() && at == lines.size(); ++i) {
        rapidjson::Document d;
        d.Parse(lines[i].c_str());
        if (d["dir"] == "sdk->app" && d["state"] == "m2as-vibrate") at = i;
    }
    ASSERT_LT(at, lines.size());
    rapidjson::Document d;
    d.Parse(lines[at].c_str());
    ASSERT_EQ(std::string(d["data_json"].GetString()), R"({"milliseconds":100})");
    d["data_json"].SetString(R"({"milliseconds":250})", d.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    lines[at] = buffer.GetString();
    fs::path edited = Write("edited.jsonl", Join(lines, lines.size()));

    RunResult r = Replay(edited);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("first difference at " + edited.string() + ":" + std::to_string(at + 1) + " "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("data_json.milliseconds: recorded 250, replayed 100"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  recorded: " + lines[at] + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(R"(  replayed: {"seq":)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(R"("state":"m2as-vibrate","data_json":"{\"milliseconds\":100}"})"),
              std::string::npos)
        << r.err;
}

TEST_F(ReplayProcessTest, ACutTraceNamesItsLine) {
    Record("btn_load_mg1", "btn_destroy_mg1");
    std::vector<std::string> lines = Lines(ReadFile(Recording()));
    ASSERT_GT(lines.size(), 30u);
    // Cut inside line 16: the trace cannot be read, and nothing runs.
    std::string cutShort = Join(lines, 15) + lines[15].substr(0, lines[15].size() / 2);
    RunResult r = Replay(Write("cut.jsonl", cutShort));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("cut.jsonl:16: not a JSON object"), std::string::npos) << r.err;
    // Cut after whole lines: the game goes on past the recording's end, and the last line is named.
    r = Replay(Write("short.jsonl", Join(lines, 30)));
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("the recording does not have (its last record is line 30)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  replayed: {"), std::string::npos) << r.err;
    // A line taken out of the middle.
    std::vector<std::string> gap = lines;
    gap.erase(gap.begin() + 10);  // line 1 is the clock (seq 0): line 11 is seq 10
    r = Replay(Write("gap.jsonl", Join(gap, gap.size())));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("gap.jsonl:11: seq 11 follows seq 9"), std::string::npos) << r.err;
}

// A line nested far deeper than any trace (200,000 levels) is named like any other bad line; it crashed the
// reader before.
TEST_F(ReplayProcessTest, ADeeplyNestedLineIsRefusedWithItsLine) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    for (const std::string& line : {deep, R"({"seq":1,"frame":1,"dir":"log","x":)" + deep + "}"}) {
        RunResult r = Replay(Write("deep.jsonl", line + "\n"));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("deep.jsonl:1: nested deeper than 256 levels"), std::string::npos) << r.err;
    }
}

// The recorded command ids need not be the ones the SDK gives in the replay: each answer is fed with the id
// the game's command got in this run (without that the game's callbacks never run and its later texts are
// missing).
TEST_F(ReplayProcessTest, RecordedCommandIdsMapToTheReplayedOnes) {
    Record("btn_load_mg1", "btn_destroy_mg1");
    constexpr int64_t kShift = 1000;
    std::string shifted;
    for (const std::string& line : Lines(ReadFile(Recording()))) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        auto& a = d.GetAllocator();
        if (d["dir"] == "sdk->app" && d["call"] == "onGameCustomCommand") {
            d["ctx_id"].SetInt64(d["ctx_id"].GetInt64() + kShift);
        } else if (d["dir"] == "app->sdk" && d["entry"] == "OnGameCustomCommandCallback") {
            d["ctx_id"].SetInt64(d["ctx_id"].GetInt64() + kShift);
            rapidjson::Document answer;
            answer.Parse(d["json"].GetString());
            answer["ctx_id"].SetInt64(answer["ctx_id"].GetInt64() + kShift);
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> tw(text);
            answer.Accept(tw);
            d["json"].SetString(text.GetString(), a);
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        d.Accept(w);
        shifted += std::string(buffer.GetString()) + "\n";
    }
    RunResult r = Replay(Write("shifted.jsonl", shifted));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("matches"), std::string::npos) << r.out;
}

TEST_F(ReplayProcessTest, ATraceOfAnotherGameReportsTheFirstDifference) {
    Record("btn_load_mg1", "btn_destroy_mg1");
    // The recorded load events load the echo fixture instead: it logs in where the sample reports its load.
    RunResult r = Replay(Recording(), {"--game", (kFixtures / "echo_game").string()});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find(R"(state: recorded "m2as-notify-game-load-started", replayed "m2as-login")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(R"("state":"m2as-login")"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(dir / "replay.log").find("EchoGame Main"), std::string::npos);
}

// Games whose texts follow engine time (a routine summing deltaTime, timed waits, a C# behaviour's Update):
// recorded on a fixed step, a replay sends every text at its recorded frame, every time, paced or fast.
const fs::path kTimerGames[] = {kFixtures / "timer_game",
                                fs::path(KOR_BUILD_DIR) / "apps/fixtures/timer_csharp"};

class FixedStepReplayTest : public ReplayProcessTest {
  protected:
    // Loads the game, lets its timers run out, quits.
    void RecordTimers(const fs::path& game, std::vector<std::string> clock) {
        std::vector<std::string> args = {"--data-path",   kBuildData,
                                         "--game",        game.string(),
                                         "--trace",       Recording().string(),
                                         "--log-file",    (dir / "record.log").string(),
                                         "--max-seconds", "60",
                                         "--script",      Write("timers.script", "wait 3s\nquit\n").string()};
        args.insert(args.end(), clock.begin(), clock.end());
        RunResult r = RunMockApp(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static std::vector<std::string> TimerTexts(const std::string& trace) {
        std::vector<std::string> out;
        for (const std::string& line : Lines(trace)) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            if (d.IsObject() && d["dir"] == "sdk->app" && d["state"] == "m2as-mg-log")
                out.push_back(std::to_string(d["frame"].GetInt64()) + " " + d["data_json"].GetString());
        }
        return out;
    }
    static std::vector<std::string> CodeShapes(const std::string& trace) {
        std::vector<std::string> out;
        for (const std::string& line : Lines(trace)) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            if (!d.IsObject() || !d.HasMember("codes")) continue;
            for (const auto& c : d["codes"].GetArray())
                out.push_back(std::to_string(c["id"].GetInt()) + ":" + std::to_string(c["length"].GetUint()) +
                              ":" + c["alphabet"].GetString());
        }
        return out;
    }
};

TEST_F(FixedStepReplayTest, AFixedStepRecordingOfTimersReplaysEveryTime) {
    for (const fs::path& game : kTimerGames) {
        SCOPED_TRACE(game.filename().string());
        RecordTimers(game, {"--fixed-step", "1/60", "--fast"});
        const std::string recorded = ReadFile(Recording());
        EXPECT_EQ(
            Lines(recorded)[0],
            R"({"seq":0,"frame":0,"dir":"clock","clock":"fixed","step":0.016666666666666668,"fps":60})");
        ASSERT_EQ(TimerTexts(recorded).size(), 4u) << recorded;
        EXPECT_NE(TimerTexts(recorded)[0].find(R"({"code_length":32})"), std::string::npos);
        // The login code is in the trace by its shape only.
        EXPECT_EQ(CodeShapes(recorded), std::vector<std::string>{"1:32:0-9a-f"});
        for (const char* pace : {"paced", "--fast", "--fast", "--fast"}) {
            fs::path replayTrace = dir / "replayed.jsonl";
            std::vector<std::string> extra = {"--trace", replayTrace.string(), "--game", game.string()};
            if (std::string(pace) == "--fast") extra.push_back(pace);
            RunResult r = Replay(Recording(), extra);
            EXPECT_EQ(r.status, 0) << pace << "\n" << r.err;
            const std::string replayed = ReadFile(replayTrace);
            EXPECT_EQ(TimerTexts(replayed), TimerTexts(recorded)) << pace;
            // The game got a stand-in of the recorded shape (it reports the length), not the masked text.
            EXPECT_EQ(CodeShapes(replayed), CodeShapes(recorded)) << pace;
        }
    }
}

// A recording made in real time: a text that only came at another frame is reported as that.
TEST_F(FixedStepReplayTest, ADifferenceOfFrameOnlyIsReportedAsSuch) {
    const fs::path game = kTimerGames[1];
    RecordTimers(game, {"--fixed-step", "1/60", "--fast"});
    std::vector<std::string> lines = Lines(ReadFile(Recording()));
    // As a real-time recording would have it: the first timer text (it carries its frame) three frames later.
    lines[0] = R"({"seq":0,"frame":0,"dir":"clock","clock":"real","step":0,"fps":60})";
    size_t at = 0;
    for (size_t i = 1; i < lines.size() && at == 0; ++i)
        if (lines[i].find("counted 0.5 s") != std::string::npos) at = i;
    ASSERT_GT(at, 0u);
    rapidjson::Document d;
    d.Parse(lines[at].c_str());
    const int64_t frame = d["frame"].GetInt64();
    rapidjson::Document data;
    data.Parse(d["data_json"].GetString());
    data["frame"].SetInt64(frame + 3);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> tw(text);
    data.Accept(tw);
    d["data_json"].SetString(text.GetString(), d.GetAllocator());
    d["frame"].SetInt64(frame + 3);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    d.Accept(w);
    lines[at] = buffer.GetString();
    RunResult r = Replay(Write("late.jsonl", Join(lines, lines.size())), {"--game", game.string(), "--fast"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("only the frame differs: the text carries its frame number, recorded " +
                         std::to_string(frame + 3) + ", replayed " + std::to_string(frame)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the recording ran in real time"), std::string::npos) << r.err;

    // The last host text before it recorded later than the game now sends the text: the text came early.
    lines = Lines(ReadFile(Recording()));
    lines[0] = R"({"seq":0,"frame":0,"dir":"clock","clock":"real","step":0,"fps":60})";
    size_t host = at - 1;
    while (host > 0 && lines[host].find(R"("dir":"app->sdk")") == std::string::npos) --host;
    ASSERT_GT(host, 0u);
    d.Parse(lines[host].c_str());
    d["frame"].SetInt64(frame + 5);  // the text after it reads as this frame too
    rapidjson::StringBuffer answer;
    rapidjson::Writer<rapidjson::StringBuffer> aw(answer);
    d.Accept(aw);
    lines[host] = answer.GetString();
    r = Replay(Write("early.jsonl", Join(lines, lines.size())), {"--game", game.string(), "--fast"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("only the frame differs: the game sent this text at frame "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(", recorded at frame " + std::to_string(frame + 5) + ", before the host's "),
              std::string::npos)
        << r.err;
}

// A recorded answer given inside its command's call is given inside it again when the command comes at
// another frame than recorded (it used to wait for its recorded frame: the game got it a frame late).
TEST_F(FixedStepReplayTest, AnAnswerGivenInsideTheCallIsGivenInsideItAgain) {
    const fs::path game = kTimerGames[1];
    RecordTimers(game, {"--fixed-step", "1/60", "--fast"});
    std::vector<std::string> lines = Lines(ReadFile(Recording()));
    size_t at = 0;
    for (size_t i = 1; i + 1 < lines.size() && at == 0; ++i)
        if (lines[i].find("waited 1 s\\\"") != std::string::npos) at = i;
    ASSERT_GT(at, 0u);
    // The command and its answer as a recording made a frame later would have them.
    for (size_t i : {at, at + 1}) {
        rapidjson::Document d;
        d.Parse(lines[i].c_str());
        ASSERT_EQ(d["dir"], i == at ? "sdk->app" : "app->sdk") << lines[i];
        d["frame"].SetInt64(d["frame"].GetInt64() + 1);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        d.Accept(w);
        lines[i] = buffer.GetString();
    }
    fs::path replayTrace = dir / "replayed.jsonl";
    RunResult r = Replay(Write("later.jsonl", Join(lines, lines.size())),
                         {"--game", game.string(), "--fast", "--trace", replayTrace.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    long commandFrame = -1, answerFrame = -1;
    for (const std::string& line : Lines(ReadFile(replayTrace))) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        if (!d.IsObject() || !d.HasMember("data_json") || !d["data_json"].IsString()) continue;
        if (commandFrame < 0 &&
            std::string(d["data_json"].GetString()).find("waited 1 s\"") != std::string::npos)
            commandFrame = static_cast<long>(d["frame"].GetInt64());
        else if (commandFrame >= 0 && answerFrame < 0 && d["dir"] == "app->sdk")
            answerFrame = static_cast<long>(d["frame"].GetInt64());
    }
    EXPECT_GT(commandFrame, 0);
    EXPECT_EQ(answerFrame, commandFrame);
}

}  // namespace
}  // namespace kor_test
