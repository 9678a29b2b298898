#include <gtest/gtest.h>

#include "hotfix_fixture.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using hosttest::kSampleGame;

namespace {

constexpr const char* kSuccess = R"({"retCode":0, "retMsg":"success"})";

class HotfixGameEndToEnd : public hosttest::HotfixGameFixture {};

TEST_F(HotfixGameEndToEnd, LoadsTalksBothWaysIsDestroyedAndReloads) {
    ASSERT_EQ(trace.size(), 1u);
    Load(1, 2001, kSampleGame);
    ASSERT_NE(Launcher(), nullptr);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    ASSERT_EQ(Errors(), "");

    // Every facade operation was called while the game loaded, in order, before the load event was answered.
    const char* operations[] = {"m2as-notify-game-load-started",
                                "m2as-login",
                                "m2as-get-net-status",
                                "m2as-get-game-view-info",
                                "m2as-get-game-cfg",
                                "m2as-get-sdk-info",
                                "m2as-get-state",
                                "m2as-set-debug",
                                "m2as-vibrate",
                                "m2as-notify-game-load-completed",
                                "m2as-notify-game-started",
                                "mg_common_game_asr",
                                "mg_player_ready",
                                "m2as-expire-code"};
    int64_t expectedId = 2;
    for (const char* op : operations) {
        auto sent = SentWithState(op);
        ASSERT_EQ(sent.size(), 1u) << op;
        EXPECT_EQ(sent[0].ctxId, expectedId++) << op;
        EXPECT_EQ(sent[0].cmd, std::string(op) == "mg_player_ready" ? "player" : "game");
    }
    EXPECT_EQ(SentWithState("m2as-get-state")[0].dataJson, R"({"state":"playing"})");
    EXPECT_EQ(SentWithState("m2as-vibrate")[0].dataJson, R"({"milliseconds":100})");
    EXPECT_EQ(SentWithState("m2as-notify-game-started")[0].dataJson, R"({"mgId":2001})");
    EXPECT_EQ(SentWithState("mg_common_game_asr")[0].dataJson, R"({"text":"hello"})");
    EXPECT_EQ(SentWithState("mg_player_ready")[0].param, "player-1");
    const hosttest::Crossing* loadAnswer = EventAnswer(1, "a2ms-notify-load-game");
    ASSERT_NE(loadAnswer, nullptr);
    EXPECT_EQ(loadAnswer->dataJson, kSuccess);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo Main mgId = 2001 version = v0.0.0.0-tolua"));
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo made by name: hello host from main"));

    // The routine started through HotFixFunctionHelper.DoCoroutine runs on the "HotFix" host, frame by frame.
    EXPECT_NE(eng::GameObject::Find("HotFix_CouroutineMono"), nullptr);
    EXPECT_FALSE(log->Contains("heartbeat 1"));
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo heartbeat 1"));
    EXPECT_FALSE(log->Contains("heartbeat 2"));
    eng::Engine::Step(0.016);
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo heartbeat done"));

    // Every answer reaches its managed callback: the game reports each one through mgLog.
    AnswerAll(R"({"code":"c0de"})");
    auto logs = SentWithState("m2as-mg-log");
    ASSERT_EQ(logs.size(), std::size(operations));
    EXPECT_EQ(logs[1].dataJson, R"({"op":"login","ok":true,"answer":"{\"code\":\"c0de\"}"})");

    // Every app-to-game event reaches the game's callback and is answered with success.
    const char* events[] = {"a2ms-notify-net-status", "a2ms-notify-pause-game", "a2ms-notify-resume-game",
                            "a2ms-update-code", "app_common_self_in"};
    int64_t eventId = 30;
    for (const char* ev : events) {
        size_t before = SentWithState("m2as-mg-log").size();
        RaiseEvent(eventId, ev, R"({"v":1})");
        const hosttest::Crossing* answer = EventAnswer(eventId, ev);
        ASSERT_NE(answer, nullptr) << ev;
        EXPECT_EQ(answer->dataJson, kSuccess);
        ASSERT_EQ(SentWithState("m2as-mg-log").size(), before + 1) << ev;
        ++eventId;
    }
    EXPECT_EQ(SentWithState("m2as-mg-log").back().dataJson,
              R"({"event":"app_common_self_in","data":"{\"v\":1}"})");

    // Destroy: the game reports destroy-completed, Quit runs, the domain goes and scene 1 is loaded.
    const size_t handlesBefore = hotfix::Runtime::LiveHandleCount();
    Destroy(40, 2001, kSampleGame);
    auto completed = SentWithState("m2as-game-destroy-completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_NE(EventAnswer(40, "a2ms-notify-destroy-game"), nullptr);
    EXPECT_TRUE(KorMGSDK::FSTMG()->IsGameDestroyed());
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo Quit"));
    EXPECT_TRUE(log->Contains("answers = 14"));
    EXPECT_EQ(Launcher()->Domain(), nullptr);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(Launcher()->StreamOpen(s)) << s;
    EXPECT_EQ(eng::SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_LT(hotfix::Runtime::LiveHandleCount(), handlesBefore);
    eng::Engine::Step(0.016);

    // Load again: a new launcher and domain; the game talks again with new context ids.
    Load(41, 2002, kSampleGame);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    ASSERT_EQ(SentWithState("m2as-login").size(), 2u);
    EXPECT_GT(SentWithState("m2as-login")[1].ctxId, completed[0].ctxId);
    // A callback of the first game's disposed domain is never called: the new game's replaced them all.
    RaiseEvent(42, "a2ms-notify-pause-game", "{}");
    EXPECT_NE(EventAnswer(42, "a2ms-notify-pause-game"), nullptr);
    Destroy(43, 2002, kSampleGame);
    EXPECT_EQ(SentWithState("m2as-game-destroy-completed").size(), 2u);
}

TEST_F(HotfixGameEndToEnd, DestroyGoesToTheHotfixLauncherWhateverTheTypeSays) {
    Load(1, 5, kSampleGame);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    RaiseEvent(2, "a2ms-notify-destroy-game", DestroyGameModel(5, 1, kSampleGame).ToJson());
    EXPECT_EQ(Launcher()->Domain(), nullptr);
    EXPECT_TRUE(log->Contains("KorMGSDK ILRuntimeDemo Quit"));
}

}  // namespace
