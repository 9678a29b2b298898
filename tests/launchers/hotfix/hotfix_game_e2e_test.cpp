// The C# instantiation of the end-to-end suite, with what only hot-fix games have: the domain and its symbol
// streams, the routine host, the scene the launcher goes back to, the managed handles a game releases.
#include <gtest/gtest.h>

#include "hotfix_fixture.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "platform/lua/LuaLooper.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using hosttest::GameEndToEnd;
using hosttest::kSampleGame;

namespace hosttest {

void CSharpRuntime::CheckSampleLoaded(GameFixture& host) {
    EXPECT_TRUE(host.log->Contains("KorMGSDK ILRuntimeDemo made by name: hello host from main"));
}

void CSharpRuntime::CheckSampleDestroyed(GameFixture&) {
    ILRuntimeGameLauncher* launcher = ILRuntimeGameLauncher::CurrentInstance().get();
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->Domain(), nullptr);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(launcher->StreamOpen(s)) << s;
    EXPECT_EQ(eng::SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_LT(hotfix::Runtime::LiveHandleCount(), handlesBeforeDestroy_);
}

}  // namespace hosttest

namespace {

INSTANTIATE_TEST_SUITE_P(Runtime, GameEndToEnd, ::testing::Values(&hosttest::csharp), hosttest::RuntimeName);

class HotfixGame : public hosttest::HotfixGameFixture {};

TEST_F(HotfixGame, TheRoutineRunsOnTheHotfixHostFrameByFrame) {
    // Started through HotFixFunctionHelper.DoCoroutine while the game loaded.
    Load(1, 2001, kSampleGame);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    EXPECT_NE(eng::GameObject::Find("HotFix_CouroutineMono"), nullptr);
    EXPECT_FALSE(log->Contains("heartbeat 1"));
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo heartbeat 1"));
    EXPECT_FALSE(log->Contains("heartbeat 2"));
    eng::Engine::Step(0.016);
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo heartbeat done"));
}

// The game's JSON mapper writes the reports field by field in declaration order.
TEST_F(HotfixGame, ReportsAreWrittenFieldByFieldInDeclarationOrder) {
    Load(1, 2001, kSampleGame);
    AnswerAll(R"({"code":"c0de"})");
    auto logs = SentWithState("m2as-mg-log");
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[1].dataJson, R"({"op":"login","ok":true,"answer":"{\"code\":\"c0de\"}"})");
    RaiseEvent(2, "app_common_self_in", R"({"v":1})");
    EXPECT_EQ(SentWithState("m2as-mg-log").back().dataJson,
              R"({"event":"app_common_self_in","data":"{\"v\":1}"})");
}

TEST_F(HotfixGame, DestroyGoesToTheHotfixLauncherWhateverTheTypeSays) {
    Load(1, 5, kSampleGame);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    RaiseEvent(2, "a2ms-notify-destroy-game", DestroyGameModel(5, 1, kSampleGame).ToJson());
    EXPECT_EQ(Launcher()->Domain(), nullptr);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo Quit"));
}

// A load without a destroy releases the game before it whatever the two runtimes: its Quit runs with its own
// id, type and path, and its runtime goes (no Lua state or looper left to keep a Lua game running; no domain
// left for a C# game), without the scene change of a host's destroy.
TEST_F(HotfixGame, ASecondLoadAcrossRuntimesReleasesTheFirstGame) {
    const std::string lua = hosttest::GamePath("NewProject/Output");
    Load(1, 11, lua, 1);
    ASSERT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    log->Clear();
    Load(2, 12, kSampleGame, 4);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "LoadGame releases the game MgId = 11"));
    EXPECT_TRUE(log->Contains("KorMGSDK NewProject Quit"));
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_TRUE(sdkObject->GetComponents<luab::LuaLooper>().empty());
    std::shared_ptr<ILRuntimeGameLauncher> csharpGame = ILRuntimeGameLauncher::CurrentInstance();
    ASSERT_NE(csharpGame->Domain(), nullptr);
    const int sceneBefore = eng::SceneManager::GetActiveScene().buildIndex();

    log->Clear();
    Load(3, 13, lua, 1);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "LoadGame releases the game MgId = 12"));
    EXPECT_TRUE(
        log->Contains("KorMGSDK ILRuntimeDemo Quit " + DestroyGameModel(12, 4, kSampleGame).ToJson()));
    EXPECT_EQ(csharpGame->Domain(), nullptr);
    EXPECT_EQ(eng::SceneManager::GetActiveScene().buildIndex(), sceneBefore);
    EXPECT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_EQ(sdkObject->GetComponents<luab::LuaLooper>().size(), 1u);
    EXPECT_EQ(Errors(), "");
    RaiseEvent(4, "a2ms-notify-destroy-game", DestroyGameModel(13, 1, lua).ToJson());
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
}

}  // namespace
