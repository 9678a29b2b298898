// Process-level tests of hostile C# games in the mock host: a game that destroys itself while its own code
// runs, and games whose own threads call the facade or let an exception escape. Each run must end with the
// host still running, a log line naming what the game did, and the next game loading normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MockAppProcess.h"

namespace {

using namespace kor_test;
namespace fs = std::filesystem;

// The hostile game as the build stages it (main.dll.bytes, main.pdb.bytes, KORCPP.dll.bytes,
// KORCPP.pdb.bytes).
const fs::path kHostileGame = fs::path(KOR_BUILD_DIR) / "apps/fixtures/hostile_csharp";

// Loads the hostile game with button 4 in one of its modes; the Lua echo game stays sample game 1.
class HostileCSharpTest : public MockAppProcessTest {
  protected:
    void UseHostileGame(const std::string& mode) {
        const fs::path target = dir / "data/Examples/3-ILRuntimeDemo/Output";
        fs::create_directories(target);
        for (const char* file : {"main.dll.bytes", "main.pdb.bytes", "KORCPP.dll.bytes", "KORCPP.pdb.bytes"})
            fs::copy_file(kHostileGame / file, target / file, fs::copy_options::overwrite_existing);
        std::ofstream(target / "mode.txt") << mode << "\n";
    }

    // The hostile game's run (its lines given as wait-log texts), then destroy, then the Lua game loads and
    // logs in.
    RunResult RunHostile(const std::string& mode, const std::string& middle) {
        UseHostileGame(mode);
        return RunScript(
            "wait-log \"KorMGSDK KorMGSDK Start\"\n"
            "press btn_load_mg4\n"
            "wait-log \"HostileGame Main mode = " +
            mode + "\" 20\n" + middle +
            "press btn_destroy_mg4\n"
            "press btn_load_mg1\n"
            "wait-log \"EchoGame login answered ok = True\" 20\n"
            "quit\n");
    }
};

struct SelfDestroyCase {
    const char* mode;
    const char* trigger;  // script lines that make the game destroy itself
    const char* after;    // the game's line after its destroy call returned
};

TEST_F(HostileCSharpTest, GameThatDestroysItselfWhileItsCodeRunsLeavesTheHostRunning) {
    const SelfDestroyCase cases[] = {
        {"destroy-in-main", "", "HostileGame after self-destroy in Main"},
        {"destroy-in-callback", "wait-log \"HostileGame Main returns\" 20\nevent hostile_destroy {}\n",
         "HostileGame after self-destroy in callback"},
    };
    for (const SelfDestroyCase& c : cases) {
        SCOPED_TRACE(c.mode);
        RunResult r = RunHostile(c.mode, std::string(c.trigger) + "wait-log \"" + c.after + "\" 20\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = Log();
        // The destroy took effect at once: Quit ran inside the game's own call, before its next line.
        const size_t quit = log.find("HostileGame Quit");
        const size_t after = log.find(c.after);
        ASSERT_NE(quit, std::string::npos) << log;
        ASSERT_NE(after, std::string::npos) << log;
        EXPECT_LT(quit, after);
        const size_t deferred =
            log.find("was disposed while its own code runs; it is unloaded once that code returns");
        EXPECT_NE(deferred, std::string::npos) << log;
        EXPECT_NE(log.find("EchoGame login answered ok = True"), std::string::npos);
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
    }
}

TEST_F(HostileCSharpTest, FacadeCallsFromAGameThreadFailWithAManagedException) {
    RunResult r = RunHostile("facade-from-thread", "wait-log \"HostileGame thread joined\" 20\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    // Caught by the game: a managed exception it can catch, saying what to do.
    EXPECT_NE(log.find("HostileGame thread caught System.InvalidOperationException: "), std::string::npos)
        << log;
    EXPECT_NE(log.find("from the main thread"), std::string::npos) << log;
    // Not caught: contained and logged with the thread's managed stack; the game's Main goes on.
    const size_t unhandled = log.find("error\thotfix: unhandled exception in a thread of the game");
    ASSERT_NE(unhandled, std::string::npos) << log;
    EXPECT_NE(log.find("main.<Main>", unhandled), std::string::npos) << log;
    EXPECT_NE(log.find("HostileGame Main returns"), std::string::npos);
    EXPECT_NE(log.find("EchoGame login answered ok = True"), std::string::npos);
}

TEST_F(HostileCSharpTest, UnhandledExceptionInAGameThreadIsLoggedWithItsStack) {
    RunResult r = RunHostile("thread-throws", "wait-log \"HostileGame thread joined\" 20\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    const size_t line = log.find("error\thotfix: unhandled exception in a thread of the game");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string rest = log.substr(line);
    EXPECT_NE(rest.find("System.InvalidOperationException: HostileGame thread boom"), std::string::npos)
        << rest;
    // The stack names the frames, with file and line from the symbols.
    EXPECT_NE(rest.find("main.ThreadLevel2"), std::string::npos) << rest;
    EXPECT_NE(rest.find("main.ThreadLevel1"), std::string::npos) << rest;
    EXPECT_NE(rest.find("main.cs:"), std::string::npos) << rest;
    EXPECT_NE(log.find("HostileGame Main returns"), std::string::npos);
    EXPECT_NE(log.find("EchoGame login answered ok = True"), std::string::npos);
}

}  // namespace
