// Property: a login code that enters the process in any spelling (a code answer of any shape, an update-code
// event or a login answer) appears in no log line, console line or trace line, at any depth of escaping,
// while whatever reads the text still gets the real code.
#include <gtest/gtest.h>

#include "sdk/ProcessState.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SecretSpellings.h"
#include "mockapp/GetCodeModels.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/JsonModel.h"
#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorLogger.h"

namespace {

using Kor::KorMGSDK::AppCustomCommandEventModel;
using Kor::KorMGSDK::GameCustomCommandCallbackModel;
using Kor::KorMGSDK::KorLogger;
using Kor::MockApp::MockAppHttpAPI;
using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;
using secret_spellings::HoldsCode;

constexpr int kCases = 2000;  // per registry size

std::optional<Kor::MockApp::GetCodeRespModel> ReadAnswer(const std::string& text) {
    try {
        return eng::FromJson<Kor::MockApp::GetCodeRespModel>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// With a few secrets registered each text is searched once per secret; with many, in one indexed pass.
class SecretsPropertyTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        eng::ForgetSecrets();
        eng::Log::ClearSinks();
        log = std::make_shared<eng::CaptureSink>();
        eng::Log::AddSink(log);
        KorLogger::setLogLevel(KorLogger::kLogLevelVerbose);
        Kor::KorMGSDK::ProcessState::ResetAll();
        MockAppTrace::AddSink(
            [this](const TraceRecord& r) { traceLines.push_back(MockAppTrace::ToJsonLine(r)); });
    }
    void TearDown() override {
        Kor::KorMGSDK::ProcessState::ResetAll();
        eng::Log::ResetToConsole();
        KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
        eng::ForgetSecrets();
    }

    // Every line written since the last call, as the log file and the console would show it, and as the
    // capture holds it; then forgets them.
    std::vector<std::string> TakeLines() {
        std::vector<std::string> lines;
        for (const auto& e : log->Entries()) {
            lines.push_back(e.message);
            lines.push_back(eng::LogFileLine(e.severity, e.message));
        }
        for (auto& t : traceLines) lines.push_back(std::move(t));
        log->Clear();
        traceLines.clear();
        return lines;
    }

    std::shared_ptr<eng::CaptureSink> log;
    std::vector<std::string> traceLines;
};

TEST_P(SecretsPropertyTest, NoSpellingOfACodeReachesALogOrTraceLine) {
    const bool manySecrets = GetParam();
    secret_spellings::Generator gen(manySecrets ? 0x5ec7e75u : 0xc0de5u);
    int leaks = 0, readAsAnswer = 0;
    std::string firstLeak;
    for (int i = 0; i < kCases; ++i) {
        if (!manySecrets) eng::ForgetSecrets();
        // A code answer, handled as the fetch handles it: registered, then logged as the fetch logs it.
        secret_spellings::Spelling answer = gen.Answer(gen.NewCode());
        const std::string shown = MockAppHttpAPI::AnswerForLog(answer.text);
        KorLogger::DebugFormat(MockAppHttpAPI::kTag, "doPost success respData = {0}", shown);
        KorLogger::ErrorFormat(MockAppHttpAPI::kTag, "getCode fail respData = {0}", shown);
        std::optional<Kor::MockApp::GetCodeRespModel> model = ReadAnswer(answer.text);
        const bool gotCode = model && model->Data().Code() == answer.code;
        ASSERT_EQ(gotCode, answer.answersCode) << answer.shape << ": " << answer.text;
        if (gotCode) {
            ++readAsAnswer;
            // The caller logs what it received, and a game prints its login answer.
            KorLogger::DebugFormat("MockAppLaunchGame", "OnLoadMG getCode code = {0}", model->Data().Code());
        }

        // Host texts: an update-code event and a login answer, traced and read as the SDK reads them, then
        // logged and passed around by a game.
        const std::string eventCode = gen.NewCode(), loginCode = gen.NewCode();
        const std::string eventJson =
            AppCustomCommandEventModel(i, "a2ms-update-code", gen.HostData(eventCode)).ToJson();
        const std::string loginJson =
            GameCustomCommandCallbackModel(i, true, "m2as-login", gen.HostData(loginCode)).ToJson();
        MockAppTrace::AppToSdk(MockAppTrace::kEntryAppEvent, eventJson);
        MockAppTrace::AppToSdk(MockAppTrace::kEntryCommandCallback, loginJson);
        auto event = eng::FromJson<AppCustomCommandEventModel>(eventJson);
        auto login = eng::FromJson<GameCustomCommandCallbackModel>(loginJson);
        ASSERT_TRUE(event && login);
        KorLogger::DebugFormat("KorMGSDK", "OnAppCustomCommandEvent json = {0}", eventJson);
        KorLogger::DebugFormat("KorMGSDK", "OnGameCustomCommandCallback json = {0}", loginJson);
        eng::Log::Info("game print " + event->DataJson() + " " + login->DataJson());
        MockAppTrace::GameCommand(i, "game", "", "m2as-mg-log", login->DataJson());

        for (const std::string& line : TakeLines()) {
            const std::vector<std::string> levels = secret_spellings::UnescapedLevels(line);
            const std::string* codes[] = {&answer.code, &eventCode, &loginCode};
            for (const std::string* code : codes) {
                if (!HoldsCode(levels, *code)) continue;
                if (leaks++ == 0)
                    firstLeak = answer.shape + " / code " + *code + " in: " + line.substr(0, 2000);
            }
        }
    }
    EXPECT_EQ(leaks, 0) << "first: " << firstLeak;
    EXPECT_GT(readAsAnswer, kCases / 10) << "the generator makes too few answers that read as such";
    if (manySecrets) {
        EXPECT_EQ(eng::SecretCount(), eng::kMaxSecrets);
    }
}

INSTANTIATE_TEST_SUITE_P(RegistrySizes, SecretsPropertyTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "ManySecrets" : "FewSecrets"; });

// The check itself finds a code in every spelling the generator makes, so that the property above means
// something.
TEST(SecretSpellings, TheCheckFindsTheCodeInEverySpelling) {
    secret_spellings::Generator gen(7);
    for (int i = 0; i < 500; ++i) {
        secret_spellings::Spelling answer = gen.Answer(gen.NewCode());
        EXPECT_TRUE(HoldsCode(answer.text, answer.code)) << answer.shape << ": " << answer.text;
        const std::string code = gen.NewCode();
        std::string event = AppCustomCommandEventModel(1, "a2ms-update-code", gen.HostData(code)).ToJson();
        EXPECT_TRUE(HoldsCode(event, code)) << event;
    }
}

}  // namespace
