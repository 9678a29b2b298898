#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GameFixture.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Physics.h"
#include "platform/lua/LuaState.h"
#include "sdk/GameModels.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using hosttest::GameEndToEnd;
using hosttest::GamePath;

namespace {

// Lua games: framework type 1; the launcher's state is the game's Lua state.
class LuaRuntime : public hosttest::GameRuntime {
  public:
    const char* Name() const override { return "Lua"; }
    int FrameworkType() const override { return 1; }
    std::string SampleGame() const override { return GamePath("Examples/1-KorGame/Output"); }
    const char* SampleTag() const override { return "KorGame"; }
    // There is no separate running flag: a non-null Lua state counts as running, so a game whose
    // state was not released would still be reported here.
    bool GameRunning() const override { return ToLuaGameLauncher::GetLuaState() != nullptr; }
};

// Needs static lifetime, because the suite instantiation below stores its address at registration
// and the tests use it much later.
LuaRuntime lua;

INSTANTIATE_TEST_SUITE_P(Runtime, GameEndToEnd, ::testing::Values(&lua), hosttest::RuntimeName);

class LuaGame : public hosttest::GameFixture {
  protected:
    LuaGame() : GameFixture(lua) {}
};

TEST_F(LuaGame, TheTemplateGameLoadsAndQuits) {
    const std::string path = GamePath("NewProject/Output");
    Load(1, 3, path);
    // Exactly one, so a repeated notification fails as well; the assert stops the test before it
    // destroys a game that never loaded.
    ASSERT_EQ(SentWithState("m2as-notify-game-load-completed").size(), 1u);
    Destroy(2, 3, path);
    EXPECT_EQ(SentWithState("m2as-game-destroy-completed").size(), 1u);
    EXPECT_TRUE(log->Contains("KorMGSDK NewProject Quit"));
}

// The sample puts a trigger and a ball in the physics world; a host's destroy event and the frame after it
// take both out again, with their shapes and their pair, cycle after cycle.
TEST_F(LuaGame, ADestroyedGameLeavesNothingInThePhysicsWorldAfterItsDestroyFrame) {
    struct World {
        size_t colliders, objects, shapes, pairs;
        bool operator==(const World&) const = default;
    };
    auto now = [] {
        return World{eng::Physics::colliderCount(), eng::Physics::libraryObjectCount(),
                     eng::Physics::libraryShapeCount(), eng::Physics::libraryPairCount()};
    };
    const World before = now();
    for (int64_t cycle = 0; cycle < 3; ++cycle) {
        Load(10 + cycle, 1, lua.SampleGame());
        eng::Engine::Step(0.016);
        const World loaded = now();
        EXPECT_EQ(loaded.colliders, before.colliders + 2);
        EXPECT_EQ(loaded.objects, before.objects + 2);
        EXPECT_EQ(loaded.shapes, before.shapes + 2);
        EXPECT_EQ(loaded.pairs, before.pairs + 1);  // the ball rests inside the trigger
        Destroy(20 + cycle, 1, lua.SampleGame());
        eng::Engine::Step(0.016);
        EXPECT_EQ(now(), before) << "cycle " << cycle;
    }
}

class LuaGameFaults : public LuaGame {
  protected:
    // Returns the directory to load. The temporary stream closes at the end of its statement, so
    // main.lua is completely written before the path reaches the launcher.
    std::string MakeGame(const std::string& name, const std::string& mainLua) {
        auto dir = std::filesystem::path(hosttest::ScratchPath("kor-lua-" + name));
        std::filesystem::create_directories(dir);
        if (!mainLua.empty()) std::ofstream(dir / "main.lua") << mainLua;
        return dir.string();
    }
};

TEST_F(LuaGameFaults, BrokenGamesAreContained) {
    struct Case {
        const char* name;
        std::string mainLua;  // empty: no main.lua at all
        const char* logged;
    };
    const Case cases[] = {
        {"no-main-file", "", "main.lua"},
        {"syntax-error", "function Main(json)\n  local x = = 1\nend\n", "main.lua:2:"},
        {"no-main-function", "function Quit(json) end\n", "LoadGame function Main not found in "},
        {"main-throws", "function Main(json)\n  error('boom in main')\nend\n", "main.lua:2: boom in main"},
    };
    int64_t id = 1;
    for (const Case& c : cases) {
        log->Clear();
        std::string dir = MakeGame(c.name, c.mainLua);
        Load(id, 7, dir);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.logged)) << c.name;
        ExpectStillServing(id + 1);
        Destroy(id + 2, 7, dir);
        // A script that never loaded has no Quit to miss: the destroy says so instead.
        const bool neverLoaded = c.mainLua.empty() || c.name == std::string("syntax-error");
        EXPECT_EQ(log->Contains("DestroyGame main.lua never loaded"), neverLoaded) << c.name;
        EXPECT_EQ(log->Contains("Lua function Quit does not exist"), c.name == std::string("main-throws"))
            << c.name;
        if (c.name == std::string("no-main-function")) {
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                                      "LoadGame function Main not found in " + dir + "/main.lua"));
        }
        id += 3;
    }
}

TEST_F(LuaGameFaults, GameCallbackErrorsNilTextsAndBigLogs) {
    std::string dir = MakeGame("callbacks", R"(
local SDK = Kor.KorMGSDK.KorMGSDK
function Main(json)
  SDK.login(function(ok, answer) error("callback failed: " .. answer) end)
  SDK.mgLog(nil, function(ok, answer) SDK.mgLog("nil-answer:" .. answer, nil) end)
  SDK.notifyGameStateChange(42, "{}", nil)
  SDK.mgLog(string.rep("x", 1024 * 1024), nil)
  local ok, err = pcall(SDK.getState, {}, nil)
  SDK.mgLog("table-refused:" .. tostring(not ok), nil)
end
function Quit(json) error("quit failed") end
)");
    Load(1, 8, dir);
    // nil payload: refused as invalid params, delivered synchronously.
    auto logs = SentWithState("m2as-mg-log");
    // Guards the indexes below. The order follows Main: the nil-answer line is sent from inside
    // the refused call, so it comes before the megabyte text and the table-refused line.
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[0].dataJson, std::string("nil-answer:") + RetCode::kFailInvalidParams);
    // A number where a text is expected is taken in its text form.
    ASSERT_EQ(SentWithState("42").size(), 1u);
    EXPECT_EQ(logs[1].dataJson.size(), 1024u * 1024u);
    EXPECT_EQ(logs[2].dataJson, "table-refused:true");

    // The answer to login runs a callback that raises a Lua error: logged with its position, next message
    // goes on.
    auto login = SentWithState("m2as-login");
    ASSERT_EQ(login.size(), 1u);
    log->Clear();
    // The context id taken from the sent login message leads the answer back to the Lua callback;
    // its "{}" is the text that ends the expected error line.
    std::string answer = GameCustomCommandCallbackModel(login[0].ctxId, true, "m2as-login", "{}").ToJson();
    eng::SendMessage("KorMGSDK", "OnGameCustomCommandCallback", answer);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "callback failed: {}"));
    // An answer for an unknown context id is only logged.
    eng::SendMessage("KorMGSDK", "OnGameCustomCommandCallback",
                     GameCustomCommandCallbackModel(999999, true, "x", "{}").ToJson());
    EXPECT_TRUE(log->Contains("OnGameCustomCommandCallback Game not implement state=x callback"));
    ExpectStillServing(2);

    // Quit raises: the state is still released.
    Destroy(3, 8, dir);
    EXPECT_TRUE(log->Contains("quit failed"));
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    ExpectStillServing(4);
}

}  // namespace
