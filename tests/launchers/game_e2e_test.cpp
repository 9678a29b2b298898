// The end-to-end suite of every game runtime: the sample game loads, talks to the host both ways, is
// destroyed and loads again; bad input at the SDK's entries leaves the game and the host serving.
#include <gtest/gtest.h>

#include <string>

#include "GameFixture.h"
#include "platform/engine/Engine.h"
#include "sdk/GameCustomCommandCallbackModel.h"

using namespace Kor::KorMGSDK;

namespace hosttest {
namespace {

constexpr const char* kSuccess = R"({"retCode":0, "retMsg":"success"})";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_P(GameEndToEnd, LoadsTalksBothWaysIsDestroyedAndReloads) {
    const std::string path = runtime().SampleGame();
    const std::string tag = std::string("KorMGSDK ") + runtime().SampleTag();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].state, "m2as-kor-mg-sdk-game-object-ready");
    EXPECT_EQ(trace[0].ctxId, 1);

    Load(1, 2001, path);
    ASSERT_TRUE(runtime().GameRunning());
    ASSERT_EQ(Errors(), "");

    // The game called every facade operation while it loaded, in order, before the load event was answered.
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
    const Crossing* loadAnswer = EventAnswer(1, "a2ms-notify-load-game");
    ASSERT_NE(loadAnswer, nullptr);
    EXPECT_EQ(loadAnswer->dataJson, kSuccess);
    EXPECT_TRUE(log->Contains(tag + " Main mgId = 2001 version = v0.0.0.0-tolua"));
    runtime().CheckSampleLoaded(*this);

    // Every answer reaches its callback: the game reports each one through mgLog.
    AnswerAll(R"({"code":"c0de"})");
    auto logs = SentWithState("m2as-mg-log");
    ASSERT_EQ(logs.size(), std::size(operations));
    EXPECT_TRUE(Has(logs[1].dataJson, R"("op":"login")")) << logs[1].dataJson;
    EXPECT_TRUE(Has(logs[1].dataJson, R"("ok":true)")) << logs[1].dataJson;
    EXPECT_TRUE(Has(logs[1].dataJson, R"("answer":"{\"code\":\"c0de\"}")")) << logs[1].dataJson;

    // Every app-to-game event reaches the game's callback and is answered with success.
    const char* events[] = {"a2ms-notify-net-status", "a2ms-notify-pause-game", "a2ms-notify-resume-game",
                            "a2ms-update-code", "app_common_self_in"};
    int64_t eventId = 30;
    for (const char* ev : events) {
        size_t before = SentWithState("m2as-mg-log").size();
        RaiseEvent(eventId, ev, R"({"v":1})");
        const Crossing* answer = EventAnswer(eventId, ev);
        ASSERT_NE(answer, nullptr) << ev;
        EXPECT_EQ(answer->dataJson, kSuccess);
        ASSERT_EQ(SentWithState("m2as-mg-log").size(), before + 1) << ev;
        ++eventId;
    }
    const std::string lastReport = SentWithState("m2as-mg-log").back().dataJson;
    EXPECT_TRUE(Has(lastReport, R"("event":"app_common_self_in")")) << lastReport;
    EXPECT_TRUE(Has(lastReport, R"("data":"{\"v\":1}")")) << lastReport;

    // Destroy: the game reports destroy-completed, its Quit runs, then the launcher lets the game go.
    runtime().BeforeSampleDestroyed(*this);
    Destroy(40, 2001, path);
    auto completed = SentWithState("m2as-game-destroy-completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_NE(EventAnswer(40, "a2ms-notify-destroy-game"), nullptr);
    EXPECT_TRUE(KorMGSDK::FSTMG()->IsGameDestroyed());
    EXPECT_TRUE(log->Contains(tag + " Quit"));
    EXPECT_TRUE(log->Contains("answers = 14"));
    EXPECT_FALSE(runtime().GameRunning());
    runtime().CheckSampleDestroyed(*this);
    eng::Engine::Step(0.016);

    // Load again: a fresh game, which talks again with new context ids.
    size_t before = trace.size();
    Load(41, 2002, path);
    ASSERT_TRUE(runtime().GameRunning());
    ASSERT_EQ(SentWithState("m2as-login").size(), 2u);
    EXPECT_GT(SentWithState("m2as-login")[1].ctxId, completed[0].ctxId);
    EXPECT_GT(trace.size(), before);
    // The first game's callbacks are gone: the new game's replaced them all.
    ExpectStillServing(42);
    Destroy(43, 2002, path);
    EXPECT_EQ(SentWithState("m2as-game-destroy-completed").size(), 2u);
    EXPECT_FALSE(runtime().GameRunning());
}

TEST_P(GameEndToEnd, BadTextsAtBothEntriesAreRefusedWithOrWithoutAGame) {
    struct Case {
        const char* entry;
        std::string text;
        const char* logged;
    };
    const Case cases[] = {
        {"OnAppCustomCommandEvent", "", "OnAppCustomCommandEvent FromJson fail json="},
        {"OnAppCustomCommandEvent", "not json", "JSON parse error at offset 1: Invalid value"},
        {"OnGameCustomCommandCallback", "", "OnGameCustomCommandCallback FromJson fail json="},
        {"OnGameCustomCommandCallback", "{\"ctx_id\":", "JSON parse error"},
        {"OnGameCustomCommandCallback", R"({"ctx_id":"7"})", "'ctx_id' expects a 64-bit integer"},
    };
    int64_t id = 100;
    for (bool withGame : {false, true}) {
        if (withGame) {
            Load(1, 3, runtime().SampleGame());
            ASSERT_TRUE(runtime().GameRunning());
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(withGame ? "with a game: " : "no game: ") + c.entry + " " + c.text);
            log->Clear();
            const size_t reports = SentWithState("m2as-mg-log").size();
            eng::SendMessage("KorMGSDK", c.entry, c.text);
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.logged)) << Errors();
            // Still serving, the game included: its pause callback reports the event.
            ExpectStillServing(id++);
            EXPECT_EQ(SentWithState("m2as-mg-log").size(), reports + (withGame ? 1 : 0));
        }
    }
    // The game's pending callbacks survived the bad answers: the real ones still reach them.
    AnswerAll();
    EXPECT_TRUE(Has(SentWithState("m2as-mg-log").back().dataJson, R"("op":"expireCode")"))
        << SentWithState("m2as-mg-log").back().dataJson;
    EXPECT_TRUE(runtime().GameRunning());
}

TEST_P(GameEndToEnd, LoadPayloadsThatLoadNothing) {
    RaiseEvent(1, "a2ms-notify-load-game", "");
    EXPECT_TRUE(log->Contains("KorMGSDK KorMGSDK HandleLoadGame FromJson fail dataJson = "));
    EXPECT_NE(EventAnswer(1, "a2ms-notify-load-game"), nullptr);
    int64_t id = 2;
    for (int type : {0, 2, 3, 99}) {
        log->Clear();
        Load(id, 5, runtime().SampleGame(), type);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                                  "LoadGame not support UnityFrameworkType = " + std::to_string(type)));
        EXPECT_NE(EventAnswer(id, "a2ms-notify-load-game"), nullptr);
        ++id;
    }
    EXPECT_FALSE(runtime().GameRunning());
    EXPECT_TRUE(SentWithState("m2as-login").empty());
    ExpectStillServing(id);
}

}  // namespace
}  // namespace hosttest
