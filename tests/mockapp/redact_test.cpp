// Redaction of login codes and tokens in log lines and traces.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "sdk/KorLogger.h"

namespace {

struct RedactCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const RedactCase& c, std::ostream* os) {
    *os << c.name;
}

class RedactSecretsTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactSecretsTest, Redacts) {
    EXPECT_EQ(eng::RedactSecrets(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactSecretsTest,
    ::testing::Values(
        RedactCase{"plain", R"({"ret_code":0,"data":{"code":"0123456789abcdef","expire_date":1}})",
                   R"({"ret_code":0,"data":{"code":"0123…","expire_date":1}})"},
        RedactCase{"token", R"({"token":"abcdefghij"})", R"({"token":"abcd…"})"},
        RedactCase{"blanks around the colon", R"({"code" :  "abcdefghij"})", R"({"code" :  "abcd…"})"},
        RedactCase{"embedded once",
                   R"({"ctx_id":4,"data_json":"{\"ret_code\":0,\"code\":\"abcdefghij\",\"app_id\":\"6\"}"})",
                   R"({"ctx_id":4,"data_json":"{\"ret_code\":0,\"code\":\"abcd…\",\"app_id\":\"6\"}"})"},
        RedactCase{"embedded twice", R"({"json":"{\"data_json\":\"{\\\"code\\\":\\\"abcdefghij\\\"}\"}"})",
                   R"({"json":"{\"data_json\":\"{\\\"code\\\":\\\"abcd…\\\"}\"}"})"},
        RedactCase{"inside a log line", R"(KorMGSDK X respData = {"data":{"code":"abcdefghij"}} tail)",
                   R"(KorMGSDK X respData = {"data":{"code":"abcd…"}} tail)"},
        RedactCase{"several values",
                   R"([{"code":"aaaaaaaaaa"},{"token":"bbbbbbbbbb"},{"code":"cccccccccc"}])",
                   R"([{"code":"aaaa…"},{"token":"bbbb…"},{"code":"cccc…"}])"},
        RedactCase{"short value keeps half", R"({"code":"abcdef"})", R"({"code":"abc…"})"},
        RedactCase{"one character", R"({"code":"a"})", R"({"code":"…"})"},
        RedactCase{"empty value stays", R"({"code":""})", R"({"code":""})"},
        RedactCase{"null stays", R"({"code":null})", R"({"code":null})"},
        RedactCase{"number becomes a text", R"({"code":12345678,"x":1})", R"({"code":"1234…","x":1})"},
        RedactCase{"escaped quote inside the value", R"({"code":"ab\"cdefghij"})", R"({"code":"ab…"})"},
        RedactCase{"unterminated value", R"({"code":"abcdefghij)", R"({"code":"abcd…)"},
        RedactCase{"other keys untouched", R"({"ret_code":7,"codes":"x","mycode":"abcdefgh","code_x":"y"})",
                   R"({"ret_code":7,"codes":"x","mycode":"abcdefgh","code_x":"y"})"},
        RedactCase{"keys are case-sensitive", R"({"Code":"abcdefghij"})", R"({"Code":"abcdefghij"})"},
        RedactCase{"not JSON", "code = abcdefghij", "code = abcdefghij"},
        RedactCase{"already redacted", R"({"code":"abcd…"})", R"({"code":"abcd…"})"},
        RedactCase{"UTF-8 prefix is whole characters",
                   "{\"code\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}",
                   "{\"code\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6\"}"}),
    [](const ::testing::TestParamInfo<RedactCase>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(RedactValue, KeepsAShortPrefix) {
    EXPECT_EQ(eng::RedactValue("f653a1b2c3d4e5f60718293a4b5c6d7e"), "f653…");
    EXPECT_EQ(eng::RedactValue(""), "");
    EXPECT_EQ(eng::RedactValue(eng::RedactValue("0123456789")), "0123…");
}

TEST(RedactSecrets, TwiceIsOnce) {
    std::string text = R"({"a":{"code":"0123456789"},"b":"{\"token\":\"zyxwvutsrq\"}"})";
    std::string once = eng::RedactSecrets(text);
    EXPECT_NE(once, text);
    EXPECT_EQ(eng::RedactSecrets(once), once);
}

TEST(RedactingSink, HandsOnRedactedMessages) {
    auto capture = std::make_shared<eng::CaptureSink>();
    eng::RedactingSink sink(capture);
    sink.Write(eng::LogSeverity::Error, R"(x {"code":"0123456789"})");
    sink.Write(eng::LogSeverity::Info, "nothing to hide");
    auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].severity, eng::LogSeverity::Error);
    EXPECT_EQ(entries[0].message, R"(x {"code":"0123…"})");
    EXPECT_EQ(entries[1].message, "nothing to hide");
}

// The SDK's logger redacts every line it writes, whichever operation wrote it.
TEST(KorLoggerRedaction, EveryLineIsRedacted) {
    using Kor::KorMGSDK::KorLogger;
    eng::Log::ClearSinks();
    auto capture = std::make_shared<eng::CaptureSink>();
    eng::Log::AddSink(capture);
    KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
    KorLogger::Debug("T", R"(json = {"code":"0123456789"})");
    KorLogger::ErrorFormat("T", "answer {0}", std::string(R"({"data_json":"{\"token\":\"0123456789\"}"})"));
    eng::Log::ResetToConsole();
    auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, R"(KorMGSDK T json = {"code":"0123…"})");
    EXPECT_EQ(entries[1].message, R"(KorMGSDK T answer {"data_json":"{\"token\":\"0123…\"}"})");
}

}  // namespace
