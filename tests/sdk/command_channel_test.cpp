/*
 * Follows a command from the game through KorFSTMG to the host and the answer back, with the
 * bridge of the base fixture recording what is sent. An accepted operation draws the next id, and
 * its callback waits under that id until an answer with the same id arrives. A refused one draws
 * no id and calls back at once with false and a reason. login is refused until a load has been
 * handled, so the tests that depend on it call Load first.
 */
#include <gtest/gtest.h>

#include "BridgeRecorder.h"
#include "sdk/KorFSTMG.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using eng::LogSeverity;

class CommandChannel : public sdktest::BridgeTest {
  protected:
    void Load(int64_t mgId = 9) { channel.HandleLoadGame(LoadGameModel(mgId, 1, "/g")); }
    // Plays the host's reply. The waiting callback is found by ctxId alone: the default state s
    // belongs to no sent command, yet the callback still runs. The state matters just for the log
    // lines some tests look for.
    void Answer(int64_t ctxId, bool ok, const std::string& json, const std::string& state = "s") {
        channel.OnGameCustomCommandCallback(GameCustomCommandCallbackModel(ctxId, ok, state, json));
    }
    KorFSTMG channel;
    sdktest::CallbackRecord record;
};

TEST_F(CommandChannel, RefusesCommandsBeforeAnyLoad) {
    channel.login(record.Callback());
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0],
              std::make_pair(false, std::string(R"({"retCode":-1, "retMsg":"Game has destroyed"})")));
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(
        log->Contains(LogSeverity::Error,
                      "KorMGSDK KorFSTMG SendGameCustomCommand Game has Destroyed mgId=0 cmd=game param= "
                      "state=m2as-login dataJson={}"));
    // No id was drawn for the refused command.
    channel.noitfyKorMGSDKGameObjectReady();
    // The ready command needs no load, so it can show the next id while the game still counts as
    // destroyed.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].ctxId, 1);
}

TEST_F(CommandChannel, EveryOperationSendsItsCommand) {
    channel.noitfyKorMGSDKGameObjectReady();
    Load();
    channel.setDebug(true, nullptr);
    channel.mgLog(R"({"m":1})", nullptr);
    channel.expireCode(nullptr);
    channel.login(nullptr);
    channel.getNetStatus(nullptr);
    channel.getGameViewInfo(nullptr);
    channel.getGameCfg(nullptr);
    channel.vibrate(250, nullptr);
    channel.getSDKInfo(nullptr);
    channel.getState("st", nullptr);
    channel.notifyGameLoadStarted(nullptr);
    channel.notifyGameLoadCompleted(nullptr);
    channel.notifyGameStarted(R"({"s":2})", nullptr);
    // From here the state comes from the caller and is sent unchanged. getState differs: its
    // argument travels in the payload under a fixed state.
    channel.notifyGameStateChange("mg_common_game_asr", "{}", nullptr);
    channel.notifyPlayerStateChange("u1", "custom", R"({"p":3})", nullptr);
    struct Want {
        const char *cmd, *param, *state, *data;
    };
    // Row i is compared with commands[i], whose id must be i + 1, so the rows follow the order of
    // the calls above. The ready command went out before Load and therefore has row 0 and id 1.
    const Want want[] = {
        {"game", "", "m2as-kor-mg-sdk-game-object-ready", "{}"},
        {"game", "", "m2as-set-debug", R"({"debug":true})"},
        {"game", "", "m2as-mg-log", R"({"m":1})"},
        {"game", "", "m2as-expire-code", "{}"},
        {"game", "", "m2as-login", "{}"},
        {"game", "", "m2as-get-net-status", "{}"},
        {"game", "", "m2as-get-game-view-info", "{}"},
        {"game", "", "m2as-get-game-cfg", "{}"},
        {"game", "", "m2as-vibrate", R"({"milliseconds":250})"},
        {"game", "", "m2as-get-sdk-info", "{}"},
        {"game", "", "m2as-get-state", R"({"state":"st"})"},
        {"game", "", "m2as-notify-game-load-started", "{}"},
        {"game", "", "m2as-notify-game-load-completed", "{}"},
        {"game", "", "m2as-notify-game-started", R"({"s":2})"},
        {"game", "", "mg_common_game_asr", "{}"},
        {"player", "u1", "custom", R"({"p":3})"},
    };
    ASSERT_EQ(commands.size(), std::size(want));
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].ctxId, static_cast<int64_t>(i + 1));
        EXPECT_EQ(commands[i].cmd, want[i].cmd);
        EXPECT_EQ(commands[i].param, want[i].param);
        EXPECT_EQ(commands[i].state, want[i].state);
        EXPECT_EQ(commands[i].dataJson, want[i].data);
    }
    EXPECT_TRUE(log->Contains("KorMGSDK KorFSTMG vibrate milliseconds = 250"));
    EXPECT_TRUE(log->Contains(
        "KorMGSDK KorFSTMG notifyPlayerStateChange userId = u1 state = custom dataJson = {\"p\":3}"));
    EXPECT_TRUE(
        log->Contains("KorMGSDK KorFSTMG SendGameCustomCommand cmd = player param = u1 state = custom "
                      "dataJson = {\"p\":3}"));
}

TEST_F(CommandChannel, ArgumentCheck) {
    Load();
    struct Case {
        eng::OptString userId, state, data;
        bool sent;
    };
    const Case cases[] = {
        {"u", "", "{}", false},            // empty state
        {"u", std::nullopt, "{}", false},  // absent state
        {"u", "s", std::nullopt, false},   // absent payload
        {std::nullopt, "s", "{}", false},  // absent parameter
        {"", "s", "{}", true},             // empty parameter is accepted
        {"u", "s", "", true},              // empty payload is accepted
    };
    for (const Case& c : cases) {
        // Clearing the records makes the counts below concern one case. The id sequence is
        // untouched and runs on across the cases.
        commands.clear();
        record.calls.clear();
        channel.notifyPlayerStateChange(c.userId, c.state, c.data, record.Callback());
        EXPECT_EQ(commands.size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            ASSERT_EQ(record.calls.size(), 1u);
            EXPECT_EQ(record.calls[0].second, RetCode::kFailInvalidParams);
            EXPECT_FALSE(record.calls[0].first);
        } else {
            EXPECT_TRUE(record.calls.empty());
        }
    }
    EXPECT_TRUE(
        log->Contains(LogSeverity::Warning,
                      "KorMGSDK KorFSTMG SendGameCustomCommand cmd=player param=u state= dataJson={}"));
    // Ids were drawn only for the two commands that were sent.
    channel.login(nullptr);
    EXPECT_EQ(commands.back().ctxId, 3);
}

TEST_F(CommandChannel, AnswersReachTheirCallbackOnce) {
    Load();
    sdktest::CallbackRecord other;
    channel.login(record.Callback());
    channel.getGameCfg(other.Callback());
    ASSERT_EQ(commands.size(), 2u);
    Answer(commands[1].ctxId, true, R"({"cfg":1})");
    Answer(commands[0].ctxId, false, R"({"code":""})");
    // The previous answer used up the entry for id 1. This repeat finds nothing waiting, so record
    // stays at one call and the channel logs the state instead.
    Answer(commands[0].ctxId, true, "again", "m2as-login");
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0], std::make_pair(false, std::string(R"({"code":""})")));
    ASSERT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(other.calls[0], std::make_pair(true, std::string(R"({"cfg":1})")));
    EXPECT_TRUE(log->Contains(
        "KorMGSDK KorFSTMG OnGameCustomCommandCallback Game not implement state=m2as-login callback"));
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST_F(CommandChannel, DestroyCompletedIsSentThenTheGameCountsAsDestroyed) {
    Load(4);
    sdktest::CallbackRecord later;
    // The command goes out first and the game is marked destroyed afterwards; the reverse order
    // would make the destroyed check refuse this very command.
    channel.notifyGameStateChange("m2as-game-destroy-completed", "{}", record.Callback());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(channel.IsGameDestroyed());
    // The answer says success, but the game is already destroyed, so the callback gets false and
    // the destroyed reason. The mgId of 4 survives for the log.
    Answer(commands[0].ctxId, true, R"({"ok":1})");
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0], std::make_pair(false, std::string(RetCode::kFailGameHasDestroyed)));
    EXPECT_TRUE(
        log->Contains(LogSeverity::Warning,
                      "OnGameCustomCommandCallback Game has Destroyed mgId=4 state=s dataJson={\"ok\":1}"));
    channel.login(later.Callback());
    EXPECT_EQ(commands.size(), 1u);
    ASSERT_EQ(later.calls.size(), 1u);
    EXPECT_EQ(later.calls[0].second, RetCode::kFailGameHasDestroyed);
}

TEST_F(CommandChannel, LoadAndDestroyEventsDropPendingCallbacks) {
    Load();
    channel.login(record.Callback());
    // This event drops the waiting callbacks but does not mark the game destroyed, unlike the
    // destroy-completed command that the game itself sends.
    channel.HandleDestroyGame(DestroyGameModel(9, 1, "/g"));
    EXPECT_FALSE(channel.IsGameDestroyed());
    Answer(commands[0].ctxId, true, "{}");
    EXPECT_TRUE(record.calls.empty());
    channel.getSDKInfo(record.Callback());  // still sendable after the host's destroy event
    ASSERT_EQ(commands.size(), 2u);
    Load(10);  // a second load while running
    EXPECT_FALSE(channel.IsGameDestroyed());
    EXPECT_EQ(channel.MgId(), 10);
    Answer(commands[1].ctxId, true, "{}");
    EXPECT_TRUE(record.calls.empty());
    // Ids never repeat across loads.
    channel.login(nullptr);
    // login had id 1 and getSDKInfo id 2. Were counting to restart with a load, a late answer
    // meant for the old game could run a callback of the new one.
    EXPECT_EQ(commands.back().ctxId, 3);
}

TEST_F(CommandChannel, ACallbackMaySendTheNextCommand) {
    Load();
    // The inner command registers a callback while the first answer is still being delivered, so
    // delivery must tolerate the set of waiting callbacks changing during the call.
    channel.login([&](bool, const std::string&) { channel.getNetStatus(record.Callback()); });
    Answer(commands[0].ctxId, true, "{}");
    ASSERT_EQ(commands.size(), 2u);
    Answer(commands[1].ctxId, true, R"({"net":1})");
    ASSERT_EQ(record.calls.size(), 1u);
    EXPECT_EQ(record.calls[0].second, R"({"net":1})");
}

TEST_F(CommandChannel, AThrowingCallbackReachesTheCallerAndIsConsumed) {
    Load();
    channel.login([](bool, const std::string&) { throw std::runtime_error("game failed"); });
    // The exception passes through to whoever delivers the answer. The entry is removed even so,
    // and a repeated answer could not run the callback again.
    EXPECT_THROW(Answer(commands[0].ctxId, true, "{}"), std::runtime_error);
    EXPECT_EQ(channel.PendingCount(), 0u);
}

TEST_F(CommandChannel, SetLogLevelAndNoListener) {
    channel.setLogLevel(5);
    EXPECT_EQ(KorLogger::LogLevel(), 5);
    EXPECT_TRUE(log->Contains("KorMGSDK KorFSTMG setLogLevel logLevel = 5"));
    // Without listeners a command is dropped with a warning, not an error. The ready command is
    // used because this test never loads a game.
    NativeBridge::SetListeners(nullptr, nullptr);
    channel.noitfyKorMGSDKGameObjectReady();
    EXPECT_TRUE(
        log->Contains(LogSeverity::Warning, "KorMGSDK NativeBridge SendGameCustomCommand no listener"));
}
