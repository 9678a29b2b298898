// The answering service: dispatch, parameter failures, every handler's answer and the code renewal.
#include <rapidjson/document.h>

#include "MockAppFixture.h"
#include "mockapp/MockAppKorFSMMG.h"
#include "sdk/RetCode.h"

namespace mocktest {
namespace {

using Kor::MockApp::MockAppCfg;
using Kor::MockApp::MockAppKorFSMMG;
using Kor::MockApp::MockAppTrace;
using OptString = eng::OptString;

// Drives a handler directly, with no panel around it. A test passes one command to
// OnSendGameCustomCommandEvent and then reads what came back through the Answers(), log and trace
// of the base fixture; the ctx id ties an answer to its command.
class HandlerTest : public MockAppTest {
  protected:
    void SetUp() override {
        MockAppTest::SetUp();
        // The handler's constructor needs a component. A bare one on a fresh object is enough,
        // since no panel is built here.
        mono = eng::GameObject::Create("mono")->AddComponent<eng::Component>();
        handler = std::make_unique<MockAppKorFSMMG>(mono);
    }
    // The answer the handler sent for the one command it was given.
    std::optional<Kor::KorMGSDK::GameCustomCommandCallbackModel> AnswerTo(int64_t ctxId) const {
        // Returns the first match, so an id used twice yields the oldest answer. Tests that loop
        // therefore raise the id per case, or read Answers().back() instead.
        for (const auto& a : Answers())
            if (a.CtxId() == ctxId) return a;
        // An empty result means that no answer with this id was sent, which is different from an
        // answer that reports failure.
        return std::nullopt;
    }
    eng::Component* mono = nullptr;
    std::unique_ptr<MockAppKorFSMMG> handler;
};

// The optional strings keep a null argument apart from an empty one, because the two produce
// different messages.
struct ParamCase {
    OptString cmd, param;
    const char* message;
};

// The cases pin the checks on cmd and param. A null cmd is reported even when param is null as
// well, and an empty cmd counts as a wrong name, not as null. The name must match exactly: "Game"
// fails on its case and "players" on its extra letter.
TEST_F(HandlerTest, ParameterFailuresAnswerWithTheirMessage) {
    const ParamCase cases[] = {
        {std::nullopt, std::nullopt, "param invalid cmd is null"},
        {std::nullopt, "", "param invalid cmd is null"},
        {"game", std::nullopt, "param invalid param is null"},
        {"", "", "param invalid cmd is not game or player"},
        {"Game", "", "param invalid cmd is not game or player"},
        {"players", "u", "param invalid cmd is not game or player"},
    };
    // Raised before each call, so the cases use 101, 102 and so on, and AnswerTo cannot pick up
    // the answer of an earlier case.
    int64_t ctx = 100;
    for (const ParamCase& c : cases) {
        // Without this, the check for a missing log line would also see the lines of earlier
        // cases.
        log->Clear();
        // The state is one that has a handler of its own, so a failure answer shows that the bad
        // arguments stopped the command before that handler replied.
        handler->OnSendGameCustomCommandEvent(++ctx, c.cmd, c.param, "m2as-login", "{}");
        auto answer = AnswerTo(ctx);
        ASSERT_TRUE(answer) << c.message;
        EXPECT_FALSE(answer->IsSuccess());
        EXPECT_EQ(answer->State(), "m2as-login");
        // The message is embedded in a fixed JSON text with ret_code -1. The comparison is byte
        // for byte, so spacing and key order count too.
        EXPECT_EQ(answer->DataJson(), std::string(R"({"ret_code":-1,"ret_msg":")") + c.message + "\"}");
        EXPECT_FALSE(log->Contains("KorFSMMG")) << "a parameter failure writes no log line";
    }
}

struct AnswerCase {
    const char* state;
    std::string dataJson;  // expected data_json of the answer
    const char* logLine;   // expected debug line, "" for none
};

TEST_F(HandlerTest, GameStatesAreAnsweredAsTheTableSays) {
    const std::string success = Kor::KorMGSDK::RetCode::kSuccessJson;
    // Most rows expect the plain success JSON, but the network status uses retCode and retMsg with
    // spaces after the commas, and m2as-get-state yields a bare {}. The last three rows reach
    // onGameStateChange, which also takes the made-up my_own_state, so an unknown state is a
    // success and not an error.
    const AnswerCase cases[] = {
        {"m2as-set-debug", success, "KorMGSDK KorFSMMG handleSetDebug m2as-set-debug = {\"debug\":true}"},
        {"m2as-mg-log", success, "KorMGSDK KorFSMMG {\"debug\":true}"},
        {"m2as-get-net-status", R"({"retCode":0, "retMsg":"success", "net_type":1})",
         "KorMGSDK KorFSMMG handleGetNetStatus m2as-get-net-status = {\"debug\":true}"},
        {"m2as-get-game-view-info",
         R"({"ret_code":0,"ret_msg":"success","view_size":{"width":1080,"height":1296},)"
         R"("view_game_rect":{"left":20,"top":40,"right":20,"bottom":30}})",
         ""},
        {"m2as-vibrate", success, "KorMGSDK KorFSMMG handleVibrate m2as-vibrate = {\"debug\":true}"},
        {"m2as-get-state", "{}", "KorMGSDK KorFSMMG handleGetState m2as-get-state = {\"debug\":true}"},
        {"m2as-notify-game-load-started", success,
         "KorMGSDK KorFSMMG onGameLoadStarted m2as-notify-game-load-started = {\"debug\":true}"},
        {"m2as-notify-game-load-completed", success,
         "KorMGSDK KorFSMMG onGameLoadCompleted m2as-notify-game-load-completed = {\"debug\":true}"},
        {"m2as-notify-game-started", success,
         "KorMGSDK KorFSMMG onGameStarted m2as-notify-game-started = {\"debug\":true}"},
        {"m2as-kor-mg-sdk-game-object-ready", success,
         "KorMGSDK KorFSMMG onGameStateChange state:m2as-kor-mg-sdk-game-object-ready "
         "--dataJson:{\"debug\":true}"},
        {"m2as-game-destroy-completed", success,
         "KorMGSDK KorFSMMG onGameStateChange state:m2as-game-destroy-completed --dataJson:{\"debug\":true}"},
        {"my_own_state", success,
         "KorMGSDK KorFSMMG onGameStateChange state:my_own_state --dataJson:{\"debug\":true}"},
    };
    int64_t ctx = 0;
    for (const AnswerCase& c : cases) {
        log->Clear();
        handler->OnSendGameCustomCommandEvent(++ctx, "game", "", c.state, R"({"debug":true})");
        auto answer = AnswerTo(ctx);
        ASSERT_TRUE(answer) << c.state;
        EXPECT_TRUE(answer->IsSuccess()) << c.state;
        EXPECT_EQ(answer->State(), c.state);
        EXPECT_EQ(answer->DataJson(), c.dataJson) << c.state;
        // An empty logLine skips the check. It does not assert that the log stayed silent.
        if (*c.logLine) {
            EXPECT_TRUE(log->Contains(c.logLine)) << c.logLine;
        }
    }
}

// A null state is no parameter failure, unlike a null cmd or param. It takes the same path as an
// unknown state and is logged as empty text after "state:".
TEST_F(HandlerTest, NullStateGoesToTheGameStateHandler) {
    handler->OnSendGameCustomCommandEvent(9, "game", "", std::nullopt, "{}");
    auto answer = AnswerTo(9);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->IsSuccess());
    EXPECT_EQ(answer->DataJson(), Kor::KorMGSDK::RetCode::kSuccessJson);
    EXPECT_TRUE(log->Contains("onGameStateChange state: --dataJson:{}"));
}

// Whatever bytes a command carries, the answer is a text the SDK can read: bytes that are not UTF-8 come back
// as U+FFFD.
TEST_F(HandlerTest, AnswersAreUtf8WhateverTheCommandCarried) {
    handler->OnSendGameCustomCommandEvent(9, "game", "", "mg_state_\xff", "{\"v\":\"\xfe\"}");
    handler->OnSendGameCustomCommandEvent(10, "player", "u\xc3", "s", "{}");
    auto answer = AnswerTo(9);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->State(), "mg_state_\xEF\xBF\xBD");
    EXPECT_TRUE(answer->IsSuccess());
    ASSERT_TRUE(AnswerTo(10));
}

// For "player" the state does not select a handler. The login state yields plain success JSON
// without login data, and the speech state, which gets no answer under "game", is answered here.
TEST_F(HandlerTest, PlayerCommandsAreAnsweredWhateverTheState) {
    for (const char* state : {"m2as-login", "mg_common_game_asr", "anything"}) {
        log->Clear();
        // For this cmd the param carries the user id, which the log line shows as userId.
        handler->OnSendGameCustomCommandEvent(7, "player", "user-42", state, "{\"a\":1}");
        ASSERT_FALSE(Answers().empty());
        // The three rounds share ctx id 7, so AnswerTo(7) would return the first round's answer
        // each time; the last entry is the current one.
        auto answer = Answers().back();
        EXPECT_TRUE(answer.IsSuccess());
        EXPECT_EQ(answer.DataJson(), Kor::KorMGSDK::RetCode::kSuccessJson);
        EXPECT_TRUE(log->Contains(std::string("onPlayerStateChange userId:user-42 --state:") + state +
                                  " --dataJson:{\"a\":1}"));
    }
}

// The handler logs this state but sends neither success nor failure, so whoever waits on the ctx
// id hears nothing.
TEST_F(HandlerTest, SpeechRecognitionNoticeIsNeverAnswered) {
    handler->OnSendGameCustomCommandEvent(3, "game", "", "mg_common_game_asr", "{\"text\":\"hi\"}");
    EXPECT_TRUE(Answers().empty());
    EXPECT_TRUE(log->Contains("KorMGSDK KorFSMMG onGameASR mg_common_game_asr = {\"text\":\"hi\"}"));
}

// With no fetch done and no game chosen, login still succeeds: the code is an empty string and the
// game id is 0, given both as a number and as text. No field is left out.
TEST_F(HandlerTest, LoginBeforeAnyFetchAnswersAnEmptyCodeAndNoGame) {
    handler->OnSendGameCustomCommandEvent(1, "game", "", "m2as-login", "{}");
    auto answer = AnswerTo(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->DataJson(),
              R"({"ret_code":0,"ret_msg":"success","user_id":"3332221110","room_id":"9009",)"
              R"("mg_id":0,"mg_id_str":"0","code":"","app_id":"6752425757128078355",)"
              R"("platform":2,"bundle_id":"tech.kor.tov","kor_sdk_trace_id":")" +
                  MockAppCfg::kKorSdkTraceId + "\"}");
    // The length is checked first because an empty id would also pass the hex digit check below.
    ASSERT_EQ(MockAppCfg::kKorSdkTraceId.size(), 32u);
    EXPECT_EQ(MockAppCfg::kKorSdkTraceId.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// The login answer takes the code and the game id as they stand when the command arrives, so a
// change to either shows up in the next login.
TEST_F(HandlerTest, LoginCarriesTheCurrentCodeAndGame) {
    MockAppCfg::kCode = "c0ffee00c0ffee00";
    handler->setCurrentMgId(MockAppCfg::kMgId4);
    handler->OnSendGameCustomCommandEvent(1, "game", "", "m2as-login", "{}");
    // Calling onLogin directly gives access to the typed fields, while the sent answer is searched
    // as text further down.
    auto login = handler->onLogin();
    EXPECT_EQ(login.code, "c0ffee00c0ffee00");
    EXPECT_EQ(login.mg_id, MockAppCfg::kMgId4);
    // This id is above 2^53, so a JSON reader that keeps numbers as doubles would lose its last
    // digits. The text form keeps them exact.
    EXPECT_EQ(login.mg_id_str, "1559030313895714818");
    // The game gets the real code; the trace shows it redacted.
    EXPECT_NE(AnswerTo(1)->DataJson().find("\"code\":\"c0ffee00c0ffee00\""), std::string::npos);
    // The newest trace record is the login answer, and the redaction is expected in its printed
    // line.
    std::string line = MockAppTrace::ToJsonLine(trace.back());
    EXPECT_EQ(line.find("c0ffee00c0ffee00"), std::string::npos) << line;
    // The bytes E2 80 A6 are the UTF-8 ellipsis: the first four characters of the code stay, and
    // the rest is replaced by it.
    EXPECT_NE(line.find("c0ff\xE2\x80\xA6"), std::string::npos) << line;
}

TEST_F(HandlerTest, GameConfigHasTheTwentyEightSwitchesInOrder) {
    // The whole text is compared, so adding, dropping or moving a switch breaks this test. Three
    // entries are hidden by default: share_btn, game_settle_close_btn and game_settle_again_btn.
    // block_change_seat has a custom flag but no hide flag.
    const std::string expectedUi =
        R"({"gameSettle":{"hide":false},"ping":{"hide":false},"version":{"hide":false},"level":{"hide":false},)"
        R"("lobby_setting_btn":{"hide":false},"lobby_help_btn":{"hide":false},)"
        R"("lobby_players":{"custom":false,"hide":false},"lobby_player_captain_icon":{"hide":false},)"
        R"("lobby_player_kickout_icon":{"hide":false},"lobby_rule":{"hide":false},)"
        R"("lobby_game_setting":{"hide":false},"join_btn":{"custom":false,"hide":false},)"
        R"("cancel_join_btn":{"custom":false,"hide":false},"ready_btn":{"custom":false,"hide":false},)"
        R"("cancel_ready_btn":{"custom":false,"hide":false},"start_btn":{"custom":false,"hide":false},)"
        R"("share_btn":{"custom":false,"hide":true},"game_setting_btn":{"hide":false},)"
        R"("game_help_btn":{"hide":false},"game_settle_close_btn":{"custom":false,"hide":true},)"
        R"("game_settle_again_btn":{"custom":false,"hide":true},"game_bg":{"hide":false},)"
        R"("block_change_seat":{"custom":false},"game_setting_select_pnl":{"hide":false},)"
        R"("game_managed_image":{"hide":false},"game_table_image":{"hide":false},)"
        R"("game_countdown_time":{"hide":false},"game_selected_tips":{"hide":false}})";
    handler->OnSendGameCustomCommandEvent(5, "game", "", "m2as-get-game-cfg", "{}");
    auto answer = AnswerTo(5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        answer->DataJson(),
        R"({"gameMode":1,"gameCPU":0,"gameSoundControl":0,"gameSoundVolume":100,"ui":)" + expectedUi + "}");
    EXPECT_TRUE(log->Contains("KorMGSDK KorFSMMG " + answer->DataJson()));
}

TEST_F(HandlerTest, SdkInfoEmbedsTheApiConfigAsAString) {
    // The URLs expected below are built from this base: the login URL is the base itself, and the
    // others append a path to it.
    MockAppCfg::UseLocalService("https://127.0.0.1:4443");
    handler->setCurrentMgId(MockAppCfg::kMgId2);
    handler->OnSendGameCustomCommandEvent(6, "game", "", "m2as-get-sdk-info", "{}");
    auto answer = AnswerTo(6);
    ASSERT_TRUE(answer);
    rapidjson::Document doc;
    doc.Parse(answer->DataJson().c_str());
    // RapidJSON leaves the document null after a parse error, so this check also catches an answer
    // that is not valid JSON.
    ASSERT_TRUE(doc.IsObject());
    const char* keys[] = {"ret_code",
                          "ret_msg",
                          "env_type",
                          "language",
                          "wordLanguage",
                          "asr_text_language_list",
                          "asr_number_language_list",
                          "sdk_version",
                          "app_id",
                          "platform",
                          "bundle_id",
                          "kor_sdk_trace_id",
                          "mg_id",
                          "mg_id_str",
                          "mg_api_cfg",
                          "app_server_info_url",
                          "game_login_url"};
    size_t i = 0;
    // RapidJSON walks the members in the order of the text, which lets the loop compare key order
    // and not just presence.
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it, ++i) {
        // Stops before keys[i] would be read past its end if the answer has an extra member.
        ASSERT_LT(i, std::size(keys));
        EXPECT_STREQ(it->name.GetString(), keys[i]);
    }
    // Catches the opposite case, where the answer ends before the seventeen keys are used up.
    EXPECT_EQ(i, std::size(keys));
    EXPECT_STREQ(doc["asr_text_language_list"].GetString(), R"(["zh-CN"])");
    EXPECT_STREQ(doc["mg_id_str"].GetString(), "220000000000000");
    EXPECT_STREQ(doc["app_server_info_url"].GetString(),
                 "https://127.0.0.1:4443/v1/mg_server/app_server_info");
    EXPECT_STREQ(doc["game_login_url"].GetString(), "https://127.0.0.1:4443");
    // The nested configuration must arrive as a string that itself holds JSON. A plain object in
    // its place would fail here.
    ASSERT_TRUE(doc["mg_api_cfg"].IsString());
    EXPECT_STREQ(doc["mg_api_cfg"].GetString(),
                 R"({"game_login_url":"https://127.0.0.1:4443",)"
                 R"("app_server_info_url":"https://127.0.0.1:4443/v1/mg_server/app_server_info",)"
                 R"("game_login_discover_url":"https://127.0.0.1:4443/v1/mg_client/login_discover"})");
}

TEST_F(HandlerTest, ExpireCodeAnswersAtOnceAndSendsTheNewCodeLater) {
    StartService();
    handler->OnSendGameCustomCommandEvent(11, "game", "", "m2as-expire-code", "{}");
    auto answer = AnswerTo(11);
    ASSERT_TRUE(answer) << "answered before the fetch completes";
    EXPECT_EQ(answer->DataJson(), "{}");
    // No frame has run yet, so the fetch has had no chance to deliver its event.
    EXPECT_TRUE(EventStates().empty());
    ASSERT_TRUE(StepUntil([&] { return !EventStates().empty(); }));
    auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].State(), "a2ms-update-code");
    // Events are numbered apart from commands: the command had id 11, but this first event has id
    // 1.
    EXPECT_EQ(events[0].CtxId(), 1);
    // Besides fixing the length, this protects the checks below: an empty code would be found in
    // any message, and the search at the end would mean nothing.
    ASSERT_EQ(MockAppCfg::kCode.size(), 32u);
    EXPECT_EQ(events[0].DataJson(),
              R"({"ret_code":0,"ret_msg":"success","code":")" + MockAppCfg::kCode + "\"}");
    EXPECT_TRUE(
        log->Contains("onExpireCode getCode code = " + MockAppCfg::kCode.substr(0, 4) + "\xE2\x80\xA6"));
    for (const auto& e : log->Entries())
        EXPECT_EQ(e.message.find(MockAppCfg::kCode), std::string::npos) << e.message;
}

TEST_F(HandlerTest, FailedRenewalSendsNothingAndKeepsTheCode) {
    Kor::MockApp::MockAppCodeService::Options options;
    // The service replies, but with ret_code 1, so this covers a refusal and not a lost
    // connection.
    options.fault = Kor::MockApp::MockAppCodeService::Fault::RetCode1;
    StartService(options);
    // A recognisable old value makes it visible if a failed renewal overwrites the code.
    MockAppCfg::kCode = "previous-code-value";
    handler->OnSendGameCustomCommandEvent(12, "game", "", "m2as-expire-code", "{}");
    ASSERT_TRUE(StepUntil([&] { return log->Contains("onExpireCode getCode fail retCode = 1"); }));
    // Runs whatever is still pending, so that an event sent late would be seen by the next check.
    StepUntilIdle();
    EXPECT_TRUE(EventStates().empty());
    EXPECT_EQ(MockAppCfg::kCode, "previous-code-value");
    // The answer went out before the result was known, so it is the same {} as for a renewal that
    // works.
    EXPECT_EQ(AnswerTo(12)->DataJson(), "{}");
}

TEST_F(HandlerTest, TraceLinesHaveTheirKeysInOrder) {
    // Calling the handler directly records its answer but no incoming command, which is why three
    // records are expected and not four.
    handler->OnSendGameCustomCommandEvent(2, "game", "", "m2as-get-state", "{}");
    MockAppTrace::GameCommand(3, "player", std::nullopt, "s", "{}");
    MockAppTrace::EventCallback(4, "a2ms-update-code", R"({"token":"0123456789"})");
    ASSERT_EQ(trace.size(), 3u);
    // Numbering starts at 1, and the frame is 0 because nothing has been stepped. The json field
    // holds the whole answer as escaped text, and its parts follow as separate fields.
    EXPECT_EQ(MockAppTrace::ToJsonLine(trace[0]),
              R"({"seq":1,"frame":0,"dir":"app->sdk","entry":"OnGameCustomCommandCallback","json":)"
              R"("{\"ctx_id\":2,\"is_success\":true,\"state\":\"m2as-get-state\",\"data_json\":\"{}\"}",)"
              R"("ctx_id":2,"state":"m2as-get-state","data_json":"{}"})");
    // A missing param is written as JSON null, which keeps it apart from an empty string.
    EXPECT_EQ(MockAppTrace::ToJsonLine(trace[1]),
              R"({"seq":2,"frame":0,"dir":"sdk->app","call":"onGameCustomCommand","ctx_id":3,"cmd":"player",)"
              R"("param":null,"state":"s","data_json":"{}"})");
    EXPECT_EQ(MockAppTrace::ToJsonLine(trace[2]),
              R"({"seq":3,"frame":0,"dir":"sdk->app","call":"onAppCustomCommandEventCallback","ctx_id":4,)"
              R"("state":"a2ms-update-code","data_json":"{\"token\":\"0123456789\"}"})");  // not a secret
}

}  // namespace
}  // namespace mocktest
