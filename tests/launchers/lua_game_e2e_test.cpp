#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HostFixture.h"
#include "platform/lua/LuaState.h"
#include "sdk/GameModels.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using hosttest::GamePath;

namespace {

constexpr const char* kSuccess = R"({"retCode":0, "retMsg":"success"})";

class LuaGameEndToEnd : public hosttest::HostFixture {
  protected:
    void Load(int64_t ctxId, int64_t mgId, const std::string& path, int type = 1) {
        RaiseEvent(ctxId, "a2ms-notify-load-game", LoadGameModel(mgId, type, path).ToJson());
    }
    void Destroy(int64_t ctxId, int64_t mgId, const std::string& path) {
        RaiseEvent(ctxId, "a2ms-notify-destroy-game", DestroyGameModel(mgId, 1, path).ToJson());
    }
    // The answer to app event ctxId, or nullptr.
    const hosttest::Crossing* EventAnswer(int64_t ctxId, const std::string& state) const {
        for (const auto& c : trace)
            if (c.dir == "sdk->app" && c.cmd.empty() && c.ctxId == ctxId && c.state == state) return &c;
        return nullptr;
    }
};

TEST_F(LuaGameEndToEnd, LoadsTalksBothWaysIsDestroyedAndReloads) {
    const std::string path = GamePath("Examples/1-KorGame/Output");
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].state, "m2as-kor-mg-sdk-game-object-ready");
    EXPECT_EQ(trace[0].ctxId, 1);

    Load(1, 1001, path);
    // The game called every facade operation while it loaded, before the load event was answered.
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
    EXPECT_EQ(SentWithState("mg_player_ready")[0].param, "player-1");
    const hosttest::Crossing* loadAnswer = EventAnswer(1, "a2ms-notify-load-game");
    ASSERT_NE(loadAnswer, nullptr);
    EXPECT_EQ(loadAnswer->dataJson, kSuccess);

    // Every answer reaches its callback: the game reports each one through mgLog.
    AnswerAll(R"({"code":"c0de"})");
    auto logs = SentWithState("m2as-mg-log");
    ASSERT_EQ(logs.size(), std::size(operations));
    EXPECT_NE(logs[1].dataJson.find(R"("op":"login")"), std::string::npos);
    EXPECT_NE(logs[1].dataJson.find(R"({\"code\":\"c0de\"})"), std::string::npos);

    // Every app-to-game event reaches the game's callback and is answered with success.
    const char* events[] = {"a2ms-notify-net-status", "a2ms-notify-pause-game", "a2ms-notify-resume-game",
                            "a2ms-update-code", "app_common_self_in"};
    int64_t eventId = 10;
    for (const char* ev : events) {
        size_t before = SentWithState("m2as-mg-log").size();
        RaiseEvent(eventId, ev, R"({"v":1})");
        const hosttest::Crossing* answer = EventAnswer(eventId, ev);
        ASSERT_NE(answer, nullptr) << ev;
        EXPECT_EQ(answer->dataJson, kSuccess);
        EXPECT_EQ(SentWithState("m2as-mg-log").size(), before + 1) << ev;
        ++eventId;
    }

    // Destroy: the game's callback reports destroy-completed, then the launcher tears the state down.
    Destroy(20, 1001, path);
    auto completed = SentWithState("m2as-game-destroy-completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_NE(EventAnswer(20, "a2ms-notify-destroy-game"), nullptr);
    EXPECT_TRUE(KorMGSDK::FSTMG()->IsGameDestroyed());
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_TRUE(log->Contains("KorMGSDK KorGame Quit"));
    eng::Engine::Step(0.016);

    // Load again: a fresh state, the game talks again with new context ids.
    size_t before = trace.size();
    Load(21, 1002, path);
    ASSERT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_EQ(SentWithState("m2as-login").size(), 2u);
    EXPECT_GT(SentWithState("m2as-login")[1].ctxId, completed[0].ctxId);
    EXPECT_GT(trace.size(), before);
    Destroy(22, 1002, path);
}

TEST_F(LuaGameEndToEnd, TheTemplateGameLoadsAndQuits) {
    const std::string path = GamePath("NewProject/Output");
    Load(1, 3, path);
    ASSERT_EQ(SentWithState("m2as-notify-game-load-completed").size(), 1u);
    Destroy(2, 3, path);
    EXPECT_EQ(SentWithState("m2as-game-destroy-completed").size(), 1u);
    EXPECT_TRUE(log->Contains("KorMGSDK NewProject Quit"));
}

class LuaGameFaults : public LuaGameEndToEnd {
  protected:
    std::string MakeGame(const std::string& name, const std::string& mainLua) {
        auto dir = std::filesystem::path(hosttest::ScratchPath("kor-lua-" + name));
        std::filesystem::create_directories(dir);
        if (!mainLua.empty()) std::ofstream(dir / "main.lua") << mainLua;
        return dir.string();
    }
    // The next message is still handled: a pause event is answered.
    void ExpectStillServing(int64_t ctxId) {
        RaiseEvent(ctxId, "a2ms-notify-pause-game", "{}");
        EXPECT_NE(EventAnswer(ctxId, "a2ms-notify-pause-game"), nullptr);
    }
};

TEST_F(LuaGameFaults, BadTextsAtBothEntries) {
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
    for (const Case& c : cases) {
        log->Clear();
        eng::SendMessage("KorMGSDK", c.entry, c.text);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.logged)) << c.entry << " " << c.text;
        ExpectStillServing(id++);
    }
}

TEST_F(LuaGameFaults, LoadPayloadsThatLoadNothing) {
    RaiseEvent(1, "a2ms-notify-load-game", "");
    EXPECT_TRUE(log->Contains("KorMGSDK KorMGSDK HandleLoadGame FromJson fail dataJson = "));
    EXPECT_NE(EventAnswer(1, "a2ms-notify-load-game"), nullptr);
    int64_t id = 2;
    for (int type : {0, 2, 3, 99}) {
        log->Clear();
        Load(id, 5, GamePath("NewProject/Output"), type);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                                  "LoadGame not support UnityFrameworkType = " + std::to_string(type)));
        EXPECT_NE(EventAnswer(id, "a2ms-notify-load-game"), nullptr);
        ++id;
    }
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    ExpectStillServing(id);
}

TEST_F(LuaGameFaults, BrokenGamesAreContained) {
    struct Case {
        const char* name;
        std::string mainLua;  // empty: no main.lua at all
        const char* logged;
    };
    const Case cases[] = {
        {"no-main-file", "", "main.lua"},
        {"syntax-error", "function Main(json)\n  local x = = 1\nend\n", "main.lua:2:"},
        {"no-main-function", "function Quit(json) end\n", "Main"},
        {"main-throws", "function Main(json)\n  error('boom in main')\nend\n", "main.lua:2: boom in main"},
    };
    int64_t id = 1;
    for (const Case& c : cases) {
        log->Clear();
        std::string dir = MakeGame(c.name, c.mainLua);
        Load(id, 7, dir);
        EXPECT_TRUE(log->Contains(c.logged)) << c.name;
        ExpectStillServing(id + 1);
        Destroy(id + 2, 7, dir);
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
