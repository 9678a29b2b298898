// Process-level tests of the host's trust setting with games that try to leave their runtime: under the
// default (contained) the host refuses them, logs what was refused, keeps running and loads the next game;
// under --game-trust full they do what they ask, ending the host as they did before the setting existed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MockAppProcess.h"

namespace {

using namespace kor_test;
namespace fs = std::filesystem;

const fs::path kEscapeGame = fs::path(KOR_BUILD_DIR) / "apps/fixtures/escape_csharp";
const fs::path kHogGame = fs::path(KOR_BUILD_DIR) / "apps/fixtures/hog_csharp";
const fs::path kForgedGame = fs::path(KOR_BUILD_DIR) / "apps/fixtures/forged_csharp";

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

class TrustProcessTest : public MockAppProcessTest {
  protected:
    // Stages a C# fixture game as sample game 4 (or in `target`), in one of its modes.
    fs::path UseCsGame(const fs::path& game, const std::string& mode, fs::path target = {}) {
        if (target.empty()) target = dir / "data/Examples/3-ILRuntimeDemo/Output";
        fs::create_directories(target);
        for (const char* file : {"main.dll.bytes", "main.pdb.bytes", "KORCPP.dll.bytes", "KORCPP.pdb.bytes"})
            if (fs::exists(game / file))  // a game assembled from IL has no symbols
                fs::copy_file(game / file, target / file, fs::copy_options::overwrite_existing);
        std::ofstream(target / "mode.txt") << mode << "\n";
        return target;
    }
    void UseEscapeGame(const std::string& mode) { UseCsGame(kEscapeGame, mode); }
    // A Lua game as sample game 1 that tries each way out of its state, then reports.
    void UseEscapeLuaGame(const std::string& code) {
        const fs::path target = dir / "data/Examples/1-KorGame/Output";
        fs::create_directories(target);
        std::ofstream(target / "main.lua") << "local Logger = Kor.KorMGSDK.KorLogger\nfunction Main(json)\n"
                                           << code << "\nend\nfunction Quit(json) end\n";
    }
    std::map<std::string, std::string> Env() const { return {{"XDG_DATA_HOME", (dir / "xdg").string()}}; }
    // Loads sample game 4 until its refusal, then the Lua game until it says it is still running.
    RunResult RunRefusedThenLua() {
        return RunScript(
            "wait-log \"KorMGSDK KorMGSDK Start\"\n"
            "press btn_load_mg4\n"
            "wait-log \"LoadGame refused: main.dll\" 20\n"
            "press btn_destroy_mg4\n"
            "press btn_load_mg1\n"
            "wait-log \"EscapeLua still running\" 20\n"
            "quit\n",
            Env());
    }
    // A host that a game ends: the leak check at exit (sanitizer builds) would replace the game's status.
    std::map<std::string, std::string> EndedEnv() const {
        auto env = Env();
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        return env;
    }
};

TEST_F(TrustProcessTest, AContainedHostRefusesEachEscapeAndLoadsTheNextGame) {
    UseEscapeGame("exit");
    UseEscapeLuaGame(
        "for _, f in ipairs({function() require('ffi').C.exit(42) end,\n"
        "                    function() os.execute('kill -9 ' .. 1) end,\n"
        "                    function() local ffi = require('ffi') ffi.cast('int*', 16)[0] = 1 end,\n"
        "                    function() io.popen('true') end,\n"
        "                    function() debug.sethook() end}) do\n"
        "  local ok, err = pcall(f)\n"
        "  Logger.Debug('EscapeLua', tostring(ok) .. ' ' .. tostring(err))\n"
        "end\n"
        "Logger.Debug('EscapeLua', 'still running')");
    RunResult r = RunRefusedThenLua();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    for (const char* line :
         {"LoadGame refused: main.dll calls System.Environment.Exit (not allowed for a contained game)",
          "LoadGame refused: main.dll calls System.Diagnostics.Process.Start (not allowed for a contained "
          "game)",
          "LoadGame refused: main.dll declares a P/Invoke of _exit in libc (not allowed for a contained "
          "game)",
          "Lua game called ffi at ", "Lua game called os.execute at ", "Lua game called io.popen at ",
          "Lua game called debug.sethook at ", "false ", "EscapeLua still running"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("EscapeGame Main mode"), std::string::npos) << "none of the refused game ran";
}

TEST_F(TrustProcessTest, HandWrittenIlThatWritesThroughAForgedAddressRunsOnlyUnderFullTrust) {
    UseCsGame(kForgedGame, "none");
    UseEscapeLuaGame("Logger.Debug('EscapeLua', 'still running')");
    RunResult r = RunRefusedThenLua();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        Log().find("LoadGame refused: main.dll contains unverifiable code in main.Main (Invalid non-pointer "
                   "argument to stind at 0x001e) (not allowed for a contained game)"),
        std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("ForgedGame"), std::string::npos) << "neither Main nor Quit ran\n" << Log();

    // korgame build's check of the same assembly.
    r = RunMockApp({"--check-assembly", (kForgedGame / "main.dll.bytes").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("LoadGame refused: main.dll contains unverifiable code in main.Main"),
              std::string::npos)
        << r.out;

    // Fully trusted, the write runs and the runtime ends the host on the fault.
    r = RunScript("wait-log \"KorMGSDK KorMGSDK Start\"\npress btn_load_mg4\nwait 20000\nquit\n", EndedEnv(),
                  {"--game-trust", "full"});
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(Log().find("ForgedGame Main writes through a forged address"), std::string::npos) << Log();
}

TEST_F(TrustProcessTest, AContainedGameMustBringTheHostsOwnSdkAssembly) {
    // A game that hides its code in the SDK's file: the hostile assembly staged as KORCPP.dll.bytes.
    const fs::path target = UseCsGame(kHogGame, "spin");
    fs::copy_file(kEscapeGame / "main.dll.bytes", target / "KORCPP.dll.bytes",
                  fs::copy_options::overwrite_existing);
    RunResult r = RunScript(
        "wait-log \"KorMGSDK KorMGSDK Start\"\n"
        "press btn_load_mg4\n"
        "wait-log \"LoadGame refused: KORCPP.dll.bytes is not the host's SDK assembly\" 20\n"
        "quit\n",
        Env());
    EXPECT_EQ(r.status, 0) << r.err << Log();
    EXPECT_EQ(Log().find("HogGame Main mode"), std::string::npos) << "the game did not run";
}

TEST_F(TrustProcessTest, UnderFullTrustEscapesEndTheHostAsBefore) {
    const struct {
        const char* mode;
        int status;
    } cases[] = {{"exit", 9}, {"pinvoke-exit", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        UseEscapeGame(c.mode);
        RunResult r =
            RunScript("wait-log \"KorMGSDK KorMGSDK Start\"\npress btn_load_mg4\nwait 20000\nquit\n",
                      EndedEnv(), {"--game-trust", "full"});
        EXPECT_EQ(r.status, c.status) << r.err;
    }
    UseEscapeLuaGame("local ffi = require('ffi') ffi.cdef('void exit(int);') ffi.C.exit(42)");
    UseEscapeGame("none");
    RunResult r = RunScript("wait-log \"KorMGSDK KorMGSDK Start\"\npress btn_load_mg1\nwait 20000\nquit\n",
                            EndedEnv(), {"--game-trust", "full"});
    EXPECT_EQ(r.status, 42) << r.err;
}

TEST_F(TrustProcessTest, ACSharpGamePastItsHeapCapOrCallBudgetIsStoppedAndTheNextGameLoads) {
    const struct {
        const char* mode;
        std::vector<std::string> options;
        const char* stopped;
    } cases[] = {
        {"memory",
         {"--cs-heap-cap", "64"},
         "C# game stopped for memory: the runtime's heap limit of 64 MB (all C# games together) was reached; "
         "the call ended with System.OutOfMemoryException"},
        {"spin",
         {"--lua-call-budget", "1"},
         "C# game call ran 1 s without returning: stopped by the call budget"},
        {"bare",
         {"--lua-call-budget", "1"},
         "C# game call ran 1 s without returning: stopped by the call budget"},
    };
    UseEscapeLuaGame("Logger.Debug('EscapeLua', 'still running')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // On its out-of-memory path at the heap limit, Mono takes two of its own locks in both orders, which
        // ThreadSanitizer reports (both acquisitions inside libmonosgen): that case is left to the other
        // builds.
        if (kThreadSanitizer && std::string(c.mode) == "memory") continue;
        UseCsGame(kHogGame, c.mode);
        RunResult r = RunScript(
            "wait-log \"KorMGSDK KorMGSDK Start\"\n"
            "press btn_load_mg4\n"
            "wait-log \"" +
                std::string(c.stopped) +
                "\" 30\n"
                "press btn_destroy_mg4\n"
                "press btn_load_mg1\n"
                "wait-log \"EscapeLua still running\" 20\n"
                "quit\n",
            Env(), c.options);
        EXPECT_EQ(r.status, 0) << r.err << Log();
    }
}

TEST_F(TrustProcessTest, ACallThatNeverReturnsEndsAWatchSessionAtTheCallLimit) {
    // A call the runtime does not interrupt (no budget, or a loop in a finally or catch block, where an abort
    // waits for the block's end): the host's own bound ends the session, whose run bound is a day.
    const struct {
        const char* mode;
        const char* budget;
    } cases[] = {{"bare", "0"}, {"finally", "1"}, {"catch", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const fs::path game = UseCsGame(kHogGame, c.mode, dir / "hog");
        RunResult r = RunMockApp(
            {"--data-path", (dir / "data").string(), "--log-file", (dir / "log.txt").string(), "--game",
             game.string(), "--watch", "--max-call-seconds", "1.5", "--lua-call-budget", c.budget},
            EndedEnv());
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("mockapp: --max-call-seconds 1.5 exceeded inside a frame"), std::string::npos)
            << r.err;
        EXPECT_NE(Log().find(std::string("HogGame Main mode = ") + c.mode), std::string::npos) << Log();
    }
}

}  // namespace
