// Process-level tests of the mock host with hostile Lua games: a game that never returns from a call (inside
// a frame), and one that tries to end the host with os.exit. The host must end a run bounded by --max-seconds
// even inside such a frame, and otherwise log what the game did, go on, and load the next game.
#include "MockAppProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace kor_test;

class LuaHostileProcessTest : public MockAppProcessTest {
  protected:
    // The fixture game becomes sample game 3 (button btn_load_mg3), the game loaded after the hostile one.
    void UseNextGame(const std::string& name) {
        fs::path target = dir / "data/NewProject/Output";
        fs::create_directories(target);
        fs::copy_file(kFixtures / name / "main.lua", target / "main.lua",
                      fs::copy_options::overwrite_existing);
    }
    std::string GamePath() const { return (dir / "data/Examples/1-KorGame/Output").string(); }
    // How Lua names the game's main script in messages: long paths lose their start ("...").
    static constexpr const char* kMain = "1-KorGame/Output/main.lua";
    // Loads game 1, waits for `failure` in the log, destroys it and loads game 3 (the echo game).
    RunResult FailThenLoadNext(const std::string& failure, const std::string& quitLine,
                               std::vector<std::string> extra) {
        UseNextGame("echo_game");
        return RunScript(
            "press btn_load_mg1\n"
            "wait-log \"" +
                failure +
                "\" 10\n"
                "press btn_destroy_mg1\n"
                "wait-log \"" +
                quitLine +
                "\" 10\n"
                "press btn_load_mg3\n"
                "wait-log \"EchoGame login answered ok = True\" 10\n"
                "quit\n",
            {}, std::move(extra));
    }
};

// A log line that starts with `start` and holds `holds`.
struct LogLine {
    std::string start, holds;
};
size_t FindLine(const std::string& log, const LogLine& line) {
    for (size_t at = log.find(line.start); at != std::string::npos; at = log.find(line.start, at + 1)) {
        if (at > 0 && log[at - 1] != '\n') continue;
        std::string text = log.substr(at, log.find('\n', at) - at);
        if (text.find(line.holds) != std::string::npos) return at;
    }
    return std::string::npos;
}

struct SpinCase {
    const char* name;
    const char* budget;
    std::string where;  // what the line says about the place, after "was running "
};

TEST_F(LuaHostileProcessTest, MaxSecondsEndsARunStuckInsideAFrameNamingTheGameAndLine) {
    UseGame("spin_game");
    const SpinCase cases[] = {
        // A budget longer than the run: the game is interpreted and the hook sees the line.
        {"interpreted", "30", std::string(kMain) + ":7 in function 'Spin'"},
        // No budget: the JIT compiles the loop, which runs no hooks; the run still ends.
        {"compiled", "0", "code whose line no hook could see (a JIT-compiled loop or C code)"},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        RunResult r = RunScript("press btn_load_mg1\nwait 100000\n", {},
                                {"--max-seconds", "1.5", "--lua-call-budget", c.budget});
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, 3) << r.err;
        const std::string line =
            "mockapp: --max-seconds 1.5 exceeded inside a frame: Lua game 110000000000000 (" + GamePath() +
            ") was running ";
        size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string rest = r.err.substr(at + line.size());
        rest = rest.substr(0, rest.find('\n'));
        EXPECT_TRUE(rest.ends_with(c.where)) << rest;
        EXPECT_NE(Log().find("SpinGame Main"), std::string::npos);
        EXPECT_LT(took, 10.0);
    }
}

TEST_F(LuaHostileProcessTest, ACallOverItsBudgetFailsInTheGameAndTheNextGameLoads) {
    const struct {
        const char* game;
        const char* quit;
        LogLine logged;
    } cases[] = {
        {"spin_game",
         "SpinGame Quit",
         {"error\tException in message OnAppCustomCommandEvent of Kor::KorMGSDK::KorMGSDK on "
          "'MockAppLaunchGame': ",
          std::string(kMain) + ":7: game script ran 1 s without returning"}},
        {"spin_update_game",
         "SpinUpdateGame Quit",
         {"error\tLuaLooper UpdateBeat: ",
          std::string(kMain) + ":10: game script ran 1 s without returning"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        UseGame(c.game);
        RunResult r = FailThenLoadNext("game script ran 1 s without returning", c.quit,
                                       {"--lua-call-budget", "1", "--max-seconds", "20"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = Log();
        size_t failure = FindLine(log, c.logged);
        EXPECT_NE(failure, std::string::npos) << log;
        EXPECT_LT(failure, log.find("EchoGame Main")) << "the next game loads after the failure";
        const std::vector<std::string> states = EventStates();
        EXPECT_EQ(std::count(states.begin(), states.end(), "a2ms-notify-load-game"), 2);
    }
}

TEST_F(LuaHostileProcessTest, OsExitIsRefusedLoggedAndTheNextGameLoads) {
    UseGame("exit_game");
    UseNextGame("echo_game");
    RunResult r = RunScript(
        "press btn_load_mg1\n"
        "wait-log \"os.exit is not allowed\" 10\n"
        "press btn_app_common_self_end\n"
        "wait-log \"ExitGame state change app_common_self_end\" 10\n"
        "wait 3\n"
        "press btn_destroy_mg1\n"
        "wait-log \"ExitGame Quit\" 10\n"
        "press btn_load_mg3\n"
        "wait-log \"EchoGame login answered ok = True\" 10\n"
        "quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    const std::string refused = ": refused, a mini game must not end the host application";
    const std::string main = kMain;
    const LogLine lines[] = {
        // pcall(os.exit, 8): refused, logged, and the game sees the error.
        {"error\tLua game called os.exit(8)" + refused, ""},
        {"info\tKorMGSDK ExitGame pcall os.exit ok = False", ""},
        // From Main, not caught by the game: logged where it was called, and as the game's error.
        {"error\tLua game called os.exit(7) at ", main + ":14" + refused},
        {"error\tException in message OnAppCustomCommandEvent",
         main + ":14: os.exit is not allowed: a mini game must not end the host application"},
        // From a host event's callback.
        {"error\tLua game called os.exit(9) at ", main + ":10" + refused},
        {"info\tKorMGSDK EchoGame Main", ""},
    };
    for (const LogLine& line : lines)
        EXPECT_NE(FindLine(log, line), std::string::npos) << line.start << "\n" << log;
}

}  // namespace
