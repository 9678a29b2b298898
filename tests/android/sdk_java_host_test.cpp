// The SDK of the Android configuration with the Lua sample game, talking to the Java test host: the host's
// answers and events arrive on its own thread through the native delivery method.
#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <set>

#include "JvmFixture.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Application.h"
#include "platform/lua/LuaConst.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"

namespace {

using jvmtest::JvmTest;
using jvmtest::Row;
using namespace Kor::KorMGSDK;

// Compared with the host's row as a whole string, so even the space after the comma has to match.
constexpr const char* kSuccess = R"({"retCode":0, "retMsg":"success"})";
// Quiet() counts this prefix in the log as one delivered answer. If the SDK words that log line
// differently, waits that expect answers run out of time.
constexpr const char* kDelivered = "KorMGSDK KorMGSDK OnGameCustomCommandCallback json = ";

std::string GamePath() {
    return std::string(KOR_BUILD_DIR) + "/data/Examples/1-KorGame/Output";
}

class SdkWithJavaHost : public JvmTest {
  protected:
    void SetUp() override {
        JvmTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked again here before anything is built on it.
        if (IsSkipped() || HasFatalFailure()) return;
        eng::Application::setDataPath(std::string(KOR_BUILD_DIR) + "/data");
        LuaConst::Reset();
        KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
        processState.emplace();
    }
    void TearDown() override {
        // Tear-down also runs after a skipped or failed set-up, when env may be null. The engine's
        // objects go first, while processState still lives; the base fixture goes last.
        if (env) {
            eng::Engine::Reset();
            processState.reset();
        }
        JvmTest::TearDown();
    }

    // Optional so that its lifetime runs from SetUp to TearDown instead of following the fixture
    // object; resetting it while empty does nothing.
    std::optional<ProcessState> processState;

    // The host addresses its messages to a scene object by name, so the object must be called
    // exactly KorMGSDK. On return the ready command has been attempted, but its answer may still
    // be on the way.
    void CreateSdk() {
        eng::GameObject::Create("KorMGSDK")->AddComponent<KorMGSDK>();
        eng::Engine::Step(0.016);  // Start: the ready notification
    }
    // Only starts the load: the event is handled later, so callers wait for the answer row with
    // the same ctxId. The casts give each argument the JNI type that the signature names.
    void RaiseLoad(int64_t ctxId, int64_t mgId) {
        jstring path = env->NewStringUTF(GamePath().c_str());
        CallStatic("raiseLoadGame", "(JJILjava/lang/String;)V", static_cast<jlong>(ctxId),
                   static_cast<jlong>(mgId), static_cast<jint>(1), path);
        // This thread doesn't return to Java between calls, so local references would pile up if
        // they weren't deleted here.
        env->DeleteLocalRef(path);
    }
    void RaiseDestroy(int64_t ctxId, int64_t mgId) {
        jstring path = env->NewStringUTF(GamePath().c_str());
        CallStatic("raiseDestroyGame", "(JJILjava/lang/String;)V", static_cast<jlong>(ctxId),
                   static_cast<jlong>(mgId), static_cast<jint>(1), path);
        env->DeleteLocalRef(path);
    }
    void RaiseEvent(int64_t ctxId, const char* state, const char* dataJson) {
        jstring s = env->NewStringUTF(state), d = env->NewStringUTF(dataJson);
        CallStatic("raiseEvent", "(JLjava/lang/String;Ljava/lang/String;)V", static_cast<jlong>(ctxId), s, d);
        env->DeleteLocalRef(s);
        env->DeleteLocalRef(d);
    }

    // Takes a fresh snapshot of the command rows in call order. The tests read column 1 as the
    // context id, 2 as game or player, 4 as the state and 5 as the JSON data.
    std::vector<Row> Commands() {
        std::vector<Row> out;
        for (Row& r : Rows("calls"))
            if (r[0] == "onGameCustomCommand") out.push_back(std::move(r));
        return out;
    }
    // Returns the first matching row, or null while there is none. The pointer leads into the
    // caller's vector, so a temporary may be passed only if the result is used within the same
    // expression, as the wait conditions do.
    const Row* EventAnswer(const std::vector<Row>& calls, int64_t ctxId) {
        for (const Row& r : calls)
            if (r[0] == "onAppCustomCommandEventCallback" && r[1] == std::to_string(ctxId)) return &r;
        return nullptr;
    }
    // Every command the host received was answered, and every answer was delivered to the SDK.
    bool Quiet() {
        // Three counts must agree: commands received, answers sent and answers logged by the SDK,
        // for example 1, 1 and 1 after CreateSdk(). With an idle host they also agree at 0, so a
        // wait for a raised event must check for its answer too.
        if (!HostIdle()) return false;
        size_t answers = Rows("answers").size();
        return answers == Commands().size() && log->Count(kDelivered) == answers;
    }
};

TEST_F(SdkWithJavaHost, TheLuaSampleTalksToTheJavaHostThroughOneLoadAndDestroy) {
    CreateSdk();
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }));
    std::vector<Row> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0],
              (Row{"onGameCustomCommand", "1", "game", "", "m2as-kor-mg-sdk-game-object-ready", "{}"}));
    // Answered while no game runs: only logged.
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning,
                              "OnGameCustomCommandCallback Game has Destroyed mgId=0 "
                              "state=m2as-kor-mg-sdk-game-object-ready"));

    RaiseLoad(1, 1001);
    // Quiet() alone could already hold before the load has been picked up, so the event's own
    // answer is required first. Context id 1 was also used by the ready command, but EventAnswer()
    // looks only at event answers.
    ASSERT_TRUE(WaitUntil([&] { return EventAnswer(Rows("calls"), 1) && Quiet(); }));
    std::vector<Row> calls = Rows("calls");
    const Row* loadAnswer = EventAnswer(calls, 1);
    EXPECT_EQ(*loadAnswer, (Row{"onAppCustomCommandEventCallback", "1", "a2ms-notify-load-game", kSuccess}));
    // The load was carried out before the event was answered: the game's first commands came first.
    size_t loadAnswerAt = static_cast<size_t>(loadAnswer - calls.data());
    // The ready command and the 14 operations below make 15 rows before the answer. The check also
    // keeps the index minus one from wrapping around.
    ASSERT_GE(loadAnswerAt, 15u);
    EXPECT_EQ(calls[loadAnswerAt - 1][4], "m2as-expire-code");

    // The game called every operation while it loaded, each with the next context id.
    const std::pair<const char*, const char*> operations[] = {
        {"notifyGameLoadStarted", "m2as-notify-game-load-started"},
        {"login", "m2as-login"},
        {"getNetStatus", "m2as-get-net-status"},
        {"getGameViewInfo", "m2as-get-game-view-info"},
        {"getGameCfg", "m2as-get-game-cfg"},
        {"getSDKInfo", "m2as-get-sdk-info"},
        {"getState", "m2as-get-state"},
        {"setDebug", "m2as-set-debug"},
        {"vibrate", "m2as-vibrate"},
        {"notifyGameLoadCompleted", "m2as-notify-game-load-completed"},
        {"notifyGameStarted", "m2as-notify-game-started"},
        {"asr", "mg_common_game_asr"},
        {"notifyPlayerStateChange", "mg_player_ready"},
        {"expireCode", "m2as-expire-code"},
    };
    commands = Commands();
    std::map<std::string, std::string> ctxOfOp;
    for (size_t i = 0; i < std::size(operations); ++i) {
        // Index 0 is the ready command, which took context id 1. Operation i is therefore at index
        // i + 1 with id i + 2: login, at i = 1, is commands[2] with id 3.
        ASSERT_GT(commands.size(), i + 1);
        const Row& c = commands[i + 1];
        EXPECT_EQ(c[4], operations[i].second);
        EXPECT_EQ(c[1], std::to_string(i + 2)) << operations[i].first;
        EXPECT_EQ(c[2], std::string(operations[i].first) == "notifyPlayerStateChange" ? "player" : "game");
        // Keeps the id by operation name, so that the game's later reports, which give only the
        // name, can be traced to the answer sent for that id.
        ctxOfOp[operations[i].first] = *c[1];
    }

    // Every command was answered exactly once.
    std::map<std::string, std::string> answerOfCtx;
    // emplace refuses a key that is already present, so its false result reveals a second answer
    // to the same context id.
    for (const Row& a : Rows("answers"))
        EXPECT_TRUE(answerOfCtx.emplace(*a[0], *a[2]).second) << "answered twice: " << *a[0];
    std::set<std::string> commandCtx;
    for (const Row& c : commands) EXPECT_TRUE(commandCtx.insert(*c[1]).second);
    // Equal sizes, together with the lookup of each command's id below, prove that the two sets of
    // ids are the same: no command lacks an answer and no answer lacks a command.
    EXPECT_EQ(answerOfCtx.size(), commandCtx.size());
    for (const std::string& ctx : commandCtx) EXPECT_TRUE(answerOfCtx.count(ctx)) << "not answered: " << ctx;

    // Each callback of the game got the answer sent for its own context id: the game reports them by mgLog.
    std::map<std::string, int> reports;
    for (const Row& c : commands) {
        if (c[4] != "m2as-mg-log") continue;
        rapidjson::Document d;
        d.Parse(c[5]->c_str());
        // Text that fails to parse leaves a null document, and asking that for a member would trip
        // a rapidjson assertion.
        ASSERT_TRUE(d.IsObject()) << *c[5];
        // Log commands without an op are not callback reports and don't count.
        if (!d.HasMember("op")) continue;
        std::string op = d["op"].GetString();
        ++reports[op];
        EXPECT_TRUE(d["ok"].GetBool()) << op;
        // Checked before the lookup below, because operator[] would quietly insert an empty id for
        // an unknown name.
        ASSERT_TRUE(ctxOfOp.count(op)) << op;
        EXPECT_EQ(std::string(d["answer"].GetString()), answerOfCtx[ctxOfOp[op]]) << op;
    }
    // An operation that was not reported reads as 0 here and fails, so both missing and repeated
    // callbacks are caught.
    for (const auto& [op, state] : operations) EXPECT_EQ(reports[op], 1) << op;
    // The mgId given to RaiseLoad comes back in the login answer. The trailing comma keeps a
    // longer number such as 10010 from matching.
    EXPECT_NE(answerOfCtx[ctxOfOp["login"]].find("\"mg_id\":1001,"), std::string::npos);

    // Destroy: the game reports destroy-completed, the event is answered, the Lua state goes.
    RaiseDestroy(30, 1001);
    ASSERT_TRUE(WaitUntil([&] { return EventAnswer(Rows("calls"), 30) && Quiet(); }));
    calls = Rows("calls");
    EXPECT_EQ(*EventAnswer(calls, 30),
              (Row{"onAppCustomCommandEventCallback", "30", "a2ms-notify-destroy-game", kSuccess}));
    int completed = 0;
    // The comparison adds 1 or 0, and the count covers the commands since the start of the test,
    // so an early destroy-completed would show up too.
    for (const Row& c : Commands()) completed += c[4] == "m2as-game-destroy-completed";
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(KorMGSDK::FSTMG()->IsGameDestroyed());
    EXPECT_EQ(ToLuaGameLauncher::GetLuaState(), nullptr);
    EXPECT_TRUE(log->Contains("KorMGSDK KorGame Quit"));
    // The answer to destroy-completed found no game: it was only logged.
    EXPECT_TRUE(log->Contains(
        eng::LogSeverity::Warning,
        "OnGameCustomCommandCallback Game has Destroyed mgId=1001 state=m2as-game-destroy-completed"));
}

TEST_F(SdkWithJavaHost, ListenersAndInjectOperationsOnlyWarn) {
    CreateSdk();
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }));
    int listened = 0;
    // Both listeners raise the same counter; its staying 0 after the load has sent its commands
    // shows that neither was called.
    NativeBridge::SetListeners([&](int64_t, const std::string&, const std::string&, const std::string&,
                                   const std::string&) { ++listened; },
                               [&](int64_t, const std::string&, const std::string&) { ++listened; });
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Warning, "NativeBridge UNITY_ANDROID not support SetListeners"));

    // Without host answers, a callback for login could come only from the text injected below.
    // Quiet() is no use from here on, so the wait looks at the event's answer alone.
    SetFlag("answerCommands", false);
    RaiseLoad(1, 7);
    ASSERT_TRUE(WaitUntil([&] { return EventAnswer(Rows("calls"), 1) != nullptr; }));
    EXPECT_EQ(listened, 0);
    std::vector<Row> commands = Commands();
    ASSERT_GE(commands.size(), 3u);
    // The order is ready, load-started, login, so login holds context id 3, the id that the
    // injected answer names.
    EXPECT_EQ(commands[2][4], "m2as-login");

    // The answer to login injected in-process reaches nothing.
    size_t delivered = log->Count(kDelivered);
    // The game reports its callbacks through mg-log commands, so an unchanged count after the
    // injection means that no callback ran.
    size_t mgLogs = 0;
    for (const Row& c : Commands()) mgLogs += c[4] == "m2as-mg-log";
    KorMGSDK::SendGameCustomCommandCallback(
        R"({"ctx_id":3,"is_success":true,"state":"m2as-login","data_json":"{}"})");
    KorMGSDK::SendAppCustomCommandEvent(R"({"ctx_id":9,"state":"a2ms-notify-pause-game","data_json":"{}"})");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning,
                              "UNITY_ANDROID and UNITY_IOS not support SendGameCustomCommandCallback"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning,
                              "UNITY_ANDROID and UNITY_IOS not support SendAppCustomCommandEvent"));
    // Gives a message that had been queued after all a few frames to be handled before the counts
    // are compared.
    for (int i = 0; i < 3; ++i) eng::Engine::Step(0.016);
    size_t mgLogsAfter = 0;
    for (const Row& c : Commands()) mgLogsAfter += c[4] == "m2as-mg-log";
    EXPECT_EQ(mgLogsAfter, mgLogs);
    EXPECT_EQ(EventAnswer(Rows("calls"), 9), nullptr);
    EXPECT_EQ(log->Count(kDelivered), delivered);
}

TEST_F(SdkWithJavaHost, HostFaultsEndTheirMessageWithTheJavaExceptionInTheLog) {
    CreateSdk();
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }));

    // The host rejects the game's first command: the load's handling ends there, with the Java exception.
    SetFlag("failInGameCommand", true);
    RaiseLoad(1, 5);
    ASSERT_TRUE(WaitUntil([&] {
        return log->Contains(
            eng::LogSeverity::Error,
            "java.lang.IllegalArgumentException: host rejects m2as-notify-game-load-started");
    }));
    EXPECT_EQ(EventAnswer(Rows("calls"), 1), nullptr);
    // Cleared only once the exception is in the log; clearing it earlier could let the command
    // through before the host had rejected it.
    SetFlag("failInGameCommand", false);

    // The host cannot take an event's answer: logged; the game got the event all the same.
    SetFlag("failInEventCallback", true);
    RaiseEvent(2, "a2ms-notify-pause-game", "{}");
    ASSERT_TRUE(WaitUntil([&] {
        return log->Contains(eng::LogSeverity::Error,
                             "java.lang.UnsupportedOperationException: host cannot take the answer to "
                             "a2ms-notify-pause-game");
    }));
    SetFlag("failInEventCallback", false);

    // The process goes on: the next event is answered.
    RaiseEvent(3, "a2ms-notify-resume-game", "{}");
    ASSERT_TRUE(WaitUntil([&] { return EventAnswer(Rows("calls"), 3) != nullptr; }));
}

TEST_F(SdkWithJavaHost, NullTextsAndTextsBeforeTheComponentExists) {
    // Before the SDK component exists the scene object is unknown: the event is dropped with a warning.
    RaiseEvent(1, "a2ms-notify-pause-game", "{}");
    ASSERT_TRUE(WaitUntil([&] {
        return HostIdle() && log->Contains(eng::LogSeverity::Warning, "no scene object named 'KorMGSDK'");
    }));
    CreateSdk();
    ASSERT_TRUE(WaitUntil([&] { return Quiet(); }));
    // The early event was not kept for later: creating the component doesn't bring it back.
    EXPECT_EQ(EventAnswer(Rows("calls"), 1), nullptr);

    // A null text at either entry reads as empty.
    JavaSendMessage("KorMGSDK", "OnGameCustomCommandCallback", std::nullopt);
    JavaSendMessage("KorMGSDK", "OnAppCustomCommandEvent", std::nullopt);
    // Messages are handled during an engine step, so the log lines checked below need this one.
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "OnGameCustomCommandCallback FromJson fail json="));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "OnAppCustomCommandEvent FromJson fail json="));

    // Still serving.
    RaiseEvent(2, "a2ms-notify-pause-game", "{}");
    ASSERT_TRUE(WaitUntil([&] { return EventAnswer(Rows("calls"), 2) != nullptr; }));
}

// Reuses the fixture on a class path without the host, so calls from the SDK to the host's handler
// class fail.
class SdkWithoutJavaHost : public SdkWithJavaHost {
  protected:
    jvmtest::ClassPath Path() const override { return jvmtest::ClassPath::NoHost; }
};

TEST_F(SdkWithoutJavaHost, TheReadyNotificationFailsWithTheMissingClassAndTheSdkGoesOn) {
    CreateSdk();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "NativeBridge cannot find tech.kor.tov.engine.hub.real.unity.running."
                              "UnityGameCustomCommandHandler: java.lang.ClassNotFoundException"));
    // Texts of the host still arrive; answering them fails the same way, and nothing more happens.
    JavaSendMessage("KorMGSDK", "OnAppCustomCommandEvent",
                    u"{\"ctx_id\":4,\"state\":\"a2ms-notify-pause-game\",\"data_json\":\"{}\"}");
    // Creating the SDK has already logged the same exception. Clearing the log after sending and
    // before the step ensures that the lines found below come from handling this event.
    log->Clear();
    eng::Engine::Step(0.016);
    EXPECT_TRUE(log->Contains("OnAppCustomCommandEvent json = "));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "java.lang.ClassNotFoundException"));
    eng::Engine::Step(0.016);
    EXPECT_NE(KorMGSDK::Instance(), nullptr);
}

}  // namespace
