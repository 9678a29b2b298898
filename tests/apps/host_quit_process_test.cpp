// Process-level tests of how a mock host run ends: the scene is destroyed in order, so the panel's destroy
// event reaches the SDK and the loaded game's Quit runs, and a teardown that hangs is bounded by
// --max-seconds.
#include "MockAppProcess.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

using namespace kor_test;
namespace fs = std::filesystem;

class HostQuitTest : public MockAppProcessTest {
  protected:
    void UseGameAt(const std::string& name, const std::string& folder) {
        fs::create_directories(dir / folder);
        fs::copy_file(kFixtures / name / "main.lua", dir / folder / "main.lua",
                      fs::copy_options::overwrite_existing);
    }

    // The data_json of the last app event in the trace, parsed.
    rapidjson::Document LastEventData(std::string& state) const {
        rapidjson::Document data;
        for (auto& r : Trace()) {
            const rapidjson::Document& d = *r;
            if (std::string(d["dir"].GetString()) != "app->sdk" ||
                std::string(d["entry"].GetString()) != "OnAppCustomCommandEvent")
                continue;
            rapidjson::Document event;
            event.Parse(d["json"].GetString());
            state = event["state"].GetString();
            data.Parse(event["data_json"].GetString());
        }
        return data;
    }
};

struct QuitCase {
    const char* name;
    const char* script;
    int status;
    const char* quitLine;  // the loaded game's Quit, or "" when none is loaded
    bool reportsTeardown;  // the game sends "m2as-game-destroy-completed" from its destroy callback
};

TEST_F(HostQuitTest, ARunEndsByDestroyingTheSceneInOrder) {
    UseGameAt("next_game", "data/Examples/2-MirrorTank/Output");
    // The C# sample of the build as sample game 4.
    ASSERT_NO_FATAL_FAILURE(UseCSharpSample());
    const QuitCase cases[] = {
        {"quit with sample 1 loaded",
         "press btn_load_mg1\nwait-log \"EchoGame login answered ok = True\" 10\nquit\n", 0,
         "EchoGame Quit {\"mgId\":110000000000000,\"unityFrameworkType\":1,", true},
        // The panel's destroy event names sample 1 whichever game is loaded; the loaded one is destroyed.
        {"quit with sample 2 loaded",
         "press btn_load_mg2\nwait-log \"NextGame login answered ok = True\" 10\nquit\n", 0,
         "NextGame Quit {\"mgId\":110000000000000,\"unityFrameworkType\":1,", false},
        {"quit with the C# sample loaded",
         "press btn_load_mg4\nwait-log \"ILRuntimeDemo update-code data\" 10\nquit\n", 0,
         "ILRuntimeDemo Quit {\"mgId\":110000000000000,", true},
        {"end of script", "press btn_load_mg1\nwait-log \"EchoGame login answered ok = True\" 10\n", 0,
         "EchoGame Quit", true},
        // The run's own status stays.
        {"wait-log timed out",
         "press btn_load_mg1\nwait-log \"EchoGame login answered ok = True\" 10\nwait-log \"never\" 0.2\n", 4,
         "EchoGame Quit", true},
        {"no game loaded", "wait 2\nquit\n", 0, "", false},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunScript(c.script);
        ASSERT_EQ(r.status, c.status) << r.err;
        std::string state;
        rapidjson::Document data = LastEventData(state);
        EXPECT_EQ(state, "a2ms-notify-destroy-game");
        ASSERT_TRUE(data.IsObject());
        EXPECT_EQ(data["mgId"].GetInt64(), 110000000000000);
        EXPECT_EQ(data["unityFrameworkType"].GetInt(), 1);

        const std::string log = Log();
        size_t destroy = log.find("KorMGSDK MockAppLaunchGame OnDestroyMG\n");
        ASSERT_NE(destroy, std::string::npos);
        if (*c.quitLine) {
            EXPECT_NE(log.find(c.quitLine, destroy), std::string::npos) << c.quitLine;
        }
        // The SDK answered the destroy event; a game that reports its teardown got that command out too.
        bool answered = false, completed = false;
        for (auto& d : Trace()) {
            if (!d->HasMember("call") || !(*d)["state"].IsString()) continue;
            std::string call = (*d)["call"].GetString(), st = (*d)["state"].GetString();
            answered |= call == "onAppCustomCommandEventCallback" && st == "a2ms-notify-destroy-game";
            completed |= call == "onGameCustomCommand" && st == "m2as-game-destroy-completed";
        }
        EXPECT_TRUE(answered);
        EXPECT_EQ(completed, c.reportsTeardown);
    }
}

TEST_F(HostQuitTest, AHungTeardownIsBoundedByMaxSeconds) {
    UseGame("hung_quit");
    RunResult r =
        RunScript("press btn_load_mg1\nwait-log \"HungQuit Main\" 10\nquit\n", {}, {"--max-seconds", "2"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("--max-seconds"), std::string::npos) << r.err;
    EXPECT_NE(Log().find("HungQuit Quit starts"), std::string::npos);
}

}  // namespace
