/*
 * Checks the SDK component's one-time start-up, its static entry points before and after that
 * start-up, and the launcher dispatch behind game loads and destroys. The SdkComponent tests go
 * through the component the fixture has already started and compare what the log, the trace and
 * the callbacks received. The Dispatcher tests build a GameLauncherImpl of their own and call it
 * directly, borrowing the fixture's log and SDK object. Log checks search everything since the
 * last Clear, so a message left by an earlier step can satisfy or spoil a later check.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "launchers/GameLauncherImpl.h"
#include "platform/lua/LuaLooper.h"
#include "sdk/GameModels.h"

using namespace Kor::KorMGSDK;

namespace {

class SdkComponent : public hosttest::HostFixture {};

TEST_F(SdkComponent, InitialisesOnceAndADuplicateRemovesItsObject) {
    EXPECT_TRUE(KorMGSDK::IsInited());
    EXPECT_EQ(KorMGSDK::Instance(), sdk);
    KorFSTMG* channel = KorMGSDK::FSTMG();
    IGameLauncher* launcher = KorMGSDK::GameLauncher();
    ASSERT_NE(dynamic_cast<GameLauncherImpl*>(launcher), nullptr);

    // Makes entry 0 the first line the second component writes; the fixture's start-up lines would
    // shift the indexes below.
    log->Clear();
    eng::GameObject* other = eng::GameObject::Create("Other");
    // The handle turns false once the object is destroyed, whereas the raw pointer would dangle
    // after the frame below.
    eng::Handle<eng::GameObject> otherHandle(other);
    other->AddComponent<KorMGSDK>();
    auto lines = log->Entries();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "KorMGSDK KorMGSDK Awake");
    EXPECT_EQ(lines[1].message, "KorMGSDK KorMGSDK Awake DontDestroyOnLoad(gameObject);");
    EXPECT_EQ(lines[2].message, "KorMGSDK KorMGSDK InitSDK mIsInited = True");
    // The removal is checked after one frame, so it may be deferred until then.
    eng::Engine::Step(0.016);
    EXPECT_FALSE(otherHandle);
    EXPECT_EQ(KorMGSDK::Instance(), sdk);
    EXPECT_EQ(KorMGSDK::FSTMG(), channel);
    EXPECT_EQ(KorMGSDK::GameLauncher(), launcher);
    // Only the first component told the host it is ready.
    EXPECT_EQ(SentWithState("m2as-kor-mg-sdk-game-object-ready").size(), 1u);
}

TEST_F(SdkComponent, VersionsAndInjectOperations) {
    EXPECT_STREQ(KorMGSDK::GetVersion(), "0.0.0.0");
    EXPECT_STREQ(KorMGSDK::GetVersionAlias(), "v0.0.0.0-tolua");
    // The inject operations reach the same entries as the native host, with the same containment.
    KorMGSDK::SendAppCustomCommandEvent(AppCustomCommandEventModel(5, "app_common_self_end", "{}").ToJson());
    ASSERT_EQ(trace.back().ctxId, 5);
    EXPECT_EQ(trace.back().state, "app_common_self_end");
    // Bad input must end in a logged error: an exception leaving the call would fail the test
    // before the log is read.
    KorMGSDK::SendGameCustomCommandCallback(std::string("{bad"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "JSON parse error"));
    KorMGSDK::SendGameCustomCommandCallback(std::nullopt);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "OnGameCustomCommandCallback FromJson fail json="));
}

TEST_F(SdkComponent, AnswerWhileNoGameRunsGetsGameHasDestroyed) {
    RaiseEvent(1, "a2ms-notify-load-game", LoadGameModel(1, 2, "").ToJson());  // counts as running
    std::vector<std::string> got;
    // Tags each answer with its success flag, so a single string comparison covers both flag and
    // JSON.
    KorMGSDK::login([&](bool ok, const std::string& json) { got.push_back((ok ? "ok " : "fail ") + json); });
    // Must stand between the login and AnswerAll: the request is then still pending when the game
    // ends, and its answer arrives as a failure instead of the host's result.
    KorMGSDK::notifyGameStateChange(std::string("m2as-game-destroy-completed"), std::string("{}"), nullptr);
    AnswerAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], R"(fail {"retCode":-1, "retMsg":"Game has destroyed"})");
}

TEST_F(SdkComponent, DestroyWithEmptyPayloadKeepsPendingCallbacks) {
    RaiseEvent(1, "a2ms-notify-load-game", LoadGameModel(1, 2, "").ToJson());
    KorMGSDK::login([](bool, const std::string&) {});
    // The empty payload cannot be parsed, so the handler does not get as far as dropping
    // callbacks, and the one login stays pending.
    RaiseEvent(2, "a2ms-notify-destroy-game", "");
    EXPECT_TRUE(log->Contains("HandleDestroyGame FromJson fail dataJson = "));
    EXPECT_EQ(KorMGSDK::FSTMG()->PendingCount(), 1u);
    EXPECT_EQ(trace.back().state, "a2ms-notify-destroy-game");  // still answered
}

// Plain TEST, because the fixture would already have created a component. The callbacks are
// dropped without even a failure answer, and FSTMG() returns null.
TEST(SdkFacade, DoesNothingBeforeTheFirstComponent) {
    ProcessState fresh;
    bool called = false;
    KorMGSDK::login([&](bool, const std::string&) { called = true; });
    KorMGSDK::setOnPauseGame([&](const std::string&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(KorMGSDK::FSTMG(), nullptr);
}

class Dispatcher : public hosttest::HostFixture {};

TEST_F(Dispatcher, RemembersTheLauncherOfTheLastSuccessfulLoad) {
    GameLauncherImpl dispatcher;
    IGameLauncher* constructed = dispatcher.CurrentLauncher();
    ASSERT_NE(constructed, nullptr);
    const std::string path = hosttest::GamePath("NewProject/Output");

    // The second argument is the framework type. Type 2 is refused, so the current launcher stays
    // the constructed one.
    dispatcher.LoadGame(LoadGameModel(1, 2, path), sdkObject);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "KorMGSDK GameLauncherImpl LoadGame not support UnityFrameworkType = 2"));
    EXPECT_EQ(dispatcher.CurrentLauncher(), constructed);

    // Type 1 is supported, and each successful load installs a new launcher, even for the same
    // type.
    dispatcher.LoadGame(LoadGameModel(1, 1, path), sdkObject);
    IGameLauncher* first = dispatcher.CurrentLauncher();
    dispatcher.LoadGame(LoadGameModel(2, 1, path), sdkObject);
    IGameLauncher* second = dispatcher.CurrentLauncher();
    EXPECT_NE(first, constructed);
    EXPECT_NE(second, first);
    EXPECT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    // The destroy goes to the second launcher, whatever type its payload names.
    dispatcher.DestroyGame(DestroyGameModel(2, 4, path));
    // The payload says type 4 while the loaded game is type 1; the cleared Lua state shows that
    // the remembered launcher did the work.
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_TRUE(log->Contains("KorMGSDK GameLauncherImpl DestroyGame MgId = 2 GamePath = " + path));
}

TEST_F(Dispatcher, ASecondLoadWithoutADestroyReleasesTheFirstGameWithAWarning) {
    GameLauncherImpl dispatcher;
    const std::string path = hosttest::GamePath("NewProject/Output");
    // The warning names the game being released, MgId 1, not MgId 2, whose load triggers it.
    const std::string released =
        "KorMGSDK GameLauncherImpl LoadGame releases the game MgId = 1 GamePath = " + path +
        ", loaded without a destroy";
    dispatcher.LoadGame(LoadGameModel(1, 1, path), sdkObject);
    ASSERT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    // Neither an unsupported type (nothing loads) nor the first load releases anything.
    dispatcher.LoadGame(LoadGameModel(7, 3, path), sdkObject);
    EXPECT_FALSE(log->Contains("LoadGame releases the game"));

    dispatcher.LoadGame(LoadGameModel(2, 1, path), sdkObject);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, released));
    // The first game's looper went with its state: one looper, the second game's.
    EXPECT_EQ(sdkObject->GetComponents<luab::LuaLooper>().size(), 1u);

    // After a destroy nothing is left to release.
    dispatcher.DestroyGame(DestroyGameModel(2, 1, path));
    EXPECT_TRUE(sdkObject->GetComponents<luab::LuaLooper>().empty());
    // The warning from loading game 2 is still in the log and would make the next check fail.
    log->Clear();
    dispatcher.LoadGame(LoadGameModel(3, 1, path), sdkObject);
    EXPECT_FALSE(log->Contains("LoadGame releases the game"));
    dispatcher.DestroyGame(DestroyGameModel(3, 1, path));
}

// The constructor already sets a Lua launcher, so a destroy has a target even when nothing was
// loaded.
TEST_F(Dispatcher, ADestroyBeforeAnyLoadReachesTheConstructedLuaLauncher) {
    GameLauncherImpl dispatcher;
    log->Clear();
    dispatcher.DestroyGame(DestroyGameModel(1, 1, "x"));
    EXPECT_TRUE(log->Contains("KorMGSDK ToLuaGameLauncher DestroyGame"));
    EXPECT_TRUE(log->Contains("KorMGSDK ToLuaGameLauncher DestroyGameInternal"));
}

}  // namespace
