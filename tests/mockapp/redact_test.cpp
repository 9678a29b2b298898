// The secret registry: what is registered, where it is found, and how logs and traces mask it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorLogger.h"

namespace {

// The expected texts below spell out this value and its four-character prefix, so both constants
// and the cases have to change together.
const std::string kSecret = "0123456789abcdef";
const std::string kMasked = "0123\xE2\x80\xA6";

// The registry outlives a test, so it is emptied before and after: counts start from zero, and a
// value left behind cannot mask text in later tests.
class SecretsTest : public ::testing::Test {
  protected:
    void SetUp() override { eng::ForgetSecrets(); }
    void TearDown() override { eng::ForgetSecrets(); }
};

struct MaskCase {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class MaskSecretsTest : public ::testing::TestWithParam<MaskCase> {
  protected:
    void SetUp() override {
        eng::ForgetSecrets();
        // Without this check a refused registration would go unnoticed by the cases whose text is
        // meant to stay as it is.
        ASSERT_TRUE(eng::RegisterSecret(kSecret));
    }
    void TearDown() override { eng::ForgetSecrets(); }
};

TEST_P(MaskSecretsTest, MasksExactlyTheRegisteredValue) {
    EXPECT_EQ(eng::MaskSecrets(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskSecretsTest,
    ::testing::Values(
        MaskCase{"as a JSON value", R"({"data":{"code":"0123456789abcdef"}})",
                 R"({"data":{"code":")" + kMasked + "\"}}"},
        MaskCase{"in plain text", "code = 0123456789abcdef, again 0123456789abcdef.",
                 "code = " + kMasked + ", again " + kMasked + "."},
        MaskCase{"under any key", R"({"x":["0123456789abcdef"]})", R"({"x":[")" + kMasked + "\"]}"},
        MaskCase{"embedded twice",
                 R"({"json":"{\"data_json\":\"{\\\"code\\\":\\\"0123456789abcdef\\\"}\"}"})",
                 R"({"json":"{\"data_json\":\"{\\\"code\\\":\\\")" + kMasked + R"(\\\"}\"}"})"},
        MaskCase{"characters written as escapes", R"({"code":"\u0030123456789ab\u0063def"})",
                 R"({"code":")" + kMasked + "\"}"},
        MaskCase{"escapes inside an embedded text", R"({"j":"{\"code\":\"\\u0030123456789abcde\\u0066\"}"})",
                 R"({"j":"{\"code\":\")" + kMasked + R"(\"}"})"},
        MaskCase{"upper-case escape digits", R"("\u003012345678\u0039\u0061bcdef")", "\"" + kMasked + "\""},
        MaskCase{"a run of backslashes before the value", R"(\\\\0123456789abcdef)", R"(\\\\)" + kMasked},
        MaskCase{"a shorter lookalike stays", R"({"code":"0123456789abcde"})",
                 R"({"code":"0123456789abcde"})"},
        MaskCase{"another value stays", R"({"code":"fedcba9876543210"})", R"({"code":"fedcba9876543210"})"},
        MaskCase{"a number under code stays", R"({"code":404})", R"({"code":404})"},
        MaskCase{"a token that was never registered stays", R"({"token":"abcdefghij"})",
                 R"({"token":"abcdefghij"})"},
        MaskCase{"text without secrets stays", "nothing to hide \\n \\u0030", "nothing to hide \\n \\u0030"}),
    [](const ::testing::TestParamInfo<MaskCase>& param) {
        // googletest accepts letters, digits and underscores in a case name and refuses
        // duplicates, so two names must not differ in punctuation alone.
        std::string n = param.param.name;
        // isalnum is undefined for negative values other than EOF, which a plain char can be,
        // hence the cast.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The expected prefixes fit half the length, at most four characters, cut at the first one that is
// not plain: 32 characters show 4, abcdef shows 3, and the quote in the third value stops it after
// 2. An empty value gets no ellipsis.
TEST(RedactValue, KeepsAShortPrefixOfPlainCharacters) {
    EXPECT_EQ(eng::RedactValue("f653a1b2c3d4e5f60718293a4b5c6d7e"), "f653\xE2\x80\xA6");
    EXPECT_EQ(eng::RedactValue("abcdef"), "abc\xE2\x80\xA6");
    EXPECT_EQ(eng::RedactValue("ab\"cdefghij"), "ab\xE2\x80\xA6");
    EXPECT_EQ(eng::RedactValue(""), "");
}

// Three characters are refused and four accepted; one more than kMaxSecretLength is refused again.
// A refused value is not masked either.
TEST_F(SecretsTest, RegistryTakesValuesOfSensibleLengthOnce) {
    EXPECT_FALSE(eng::RegisterSecret(""));
    EXPECT_FALSE(eng::RegisterSecret("abc"));
    EXPECT_FALSE(eng::RegisterSecret(std::string(eng::kMaxSecretLength + 1, 'a')));
    EXPECT_EQ(eng::SecretCount(), 0u);
    EXPECT_EQ(eng::MaskSecrets("abc"), "abc");
    EXPECT_TRUE(eng::RegisterSecret("abcd"));
    // A repeat still returns true, so the result says that the value is registered, not that it
    // was added.
    EXPECT_TRUE(eng::RegisterSecret("abcd"));
    EXPECT_EQ(eng::SecretCount(), 1u);
    EXPECT_EQ(eng::MaskSecrets("xabcdx"), "xab\xE2\x80\xA6x");
}

// Both values match at the same place. Taking the shorter one would leave ijklmnop, half of the
// longer secret, readable after the mask. The shorter is registered first, so being registered
// earlier must not win.
TEST_F(SecretsTest, AValueThatHoldsAShorterOneIsMaskedWhole) {
    eng::RegisterSecret("abcdefgh");
    eng::RegisterSecret("abcdefghijklmnop");
    EXPECT_EQ(eng::MaskSecrets("[abcdefghijklmnop]"), "[abcd\xE2\x80\xA6]");
}

// Values that no login code is like, which a fuzzer found: backslashes (their escaped forms are runs of
// them), and values that hold the mask's own ellipsis (a mask and what follows it could spell them again).
TEST_F(SecretsTest, OddValuesAreMaskedToo) {
    // The value holds runs of two and four backslashes and a quote. Each level of JSON quoting
    // doubles the backslashes and puts one more before the quote: runs of 4 and 8 in once, of 8
    // and 16 in twice, where three precede the quote.
    const std::string slashes = R"(ab\\cd\\\\ef"g)";
    ASSERT_TRUE(eng::RegisterSecret(slashes));
    const std::string once = R"(ab\\\\cd\\\\\\\\ef\"g)";  // inside one JSON string
    const std::string twice = R"(ab\\\\\\\\cd\\\\\\\\\\\\\\\\ef\\\"g)";
    for (const std::string& text : {slashes, once, twice, R"("\u005c)" + slashes})
        EXPECT_EQ(eng::MaskSecrets("<" + text + ">").find(slashes), std::string::npos) << text;
    EXPECT_EQ(eng::MaskSecrets("<" + once + ">"), "<ab\xE2\x80\xA6>");
    eng::ForgetSecrets();
    const std::string dotted = "ab\xE2\x80\xA6xyz";
    ASSERT_TRUE(eng::RegisterSecret(dotted));
    // One replacement is not enough: it leaves ab, the ellipsis and xyzxyz, which spells the value
    // again. The second leaves one more xyz, and the third leaves just the mask.
    EXPECT_EQ(eng::MaskSecrets("ab\xE2\x80\xA6xyzxyzxyz"), "ab\xE2\x80\xA6");
    EXPECT_FALSE(eng::RegisterSecret("\x80\xA6\\\\\\"));  // not UTF-8
}

// One value more than the registry holds: the count stays at the limit and secret-0, registered
// first, is dropped. Text that still carries a dropped value is no longer masked.
TEST_F(SecretsTest, TheOldestValuesMakeRoomForNewOnes) {
    for (size_t i = 0; i < eng::kMaxSecrets + 1; ++i) eng::RegisterSecret("secret-" + std::to_string(i));
    EXPECT_EQ(eng::SecretCount(), eng::kMaxSecrets);
    EXPECT_FALSE(eng::IsSecretRegistered("secret-0"));
    EXPECT_TRUE(eng::IsSecretRegistered("secret-1"));
    EXPECT_TRUE(eng::IsSecretRegistered("secret-" + std::to_string(eng::kMaxSecrets)));
}

// isJson is the expected return value; found lists the decoded values that should end up
// registered, whatever escapes the text uses.
struct FindCase {
    const char* name;
    std::string json;
    bool isJson;
    std::vector<std::string> found;
};

TEST_F(SecretsTest, CodesAreFoundInEveryJsonSpelling) {
    // A key counts when it equals code once unescaped, so ret_code and codes do not. Under it,
    // strings, numbers as their digits and items of nested arrays are taken, while an object in
    // such an array goes by its own keys: open0001 sits under x and stays out. A text that is not
    // valid JSON to its end registers nothing, even if a complete object comes first. The 100000
    // brackets could exhaust the stack of a reader that recursed per level.
    const std::vector<FindCase> cases = {
        {"answer", R"({"ret_code":0,"data":{"code":"c0de0001","expire_date":1}})", true, {"c0de0001"}},
        {"escaped key", R"({"ret_code":0,"data":{"\u0063ode":"c0de0002"}})", true, {"c0de0002"}},
        {"escaped value", R"({"code":"\u0063\u0030de0003"})", true, {"c0de0003"}},
        {"whitespace everywhere", "{ \"code\"\t:\r\n \"c0de0004\" }", true, {"c0de0004"}},
        {"array of answers",
         R"([{"data":{"code":"c0de0005"}},{"code":"c0de0006"}])",
         true,
         {"c0de0005", "c0de0006"}},
        {"duplicate keys", R"({"code":"c0de0007","code":"c0de0008"})", true, {"c0de0007", "c0de0008"}},
        {"embedded text", R"({"data_json":"{\"code\":\"c0de0009\"}"})", true, {"c0de0009"}},
        {"embedded three deep", R"({"a":"{\"b\":\"{\\\"code\\\":\\\"c0de0010\\\"}\"}"})", true, {"c0de0010"}},
        {"a number under code", R"({"code":12345678})", true, {"12345678"}},
        {"six codes in one text",
         R"([{"code":"c0de0101"},{"code":"c0de0102"},{"code":"c0de0103"},{"code":"c0de0104"},)"
         R"({"code":"c0de0105"},{"code":"c0de0106"}])",
         true,
         {"c0de0101", "c0de0102", "c0de0103", "c0de0104", "c0de0105", "c0de0106"}},
        {"other keys", R"({"ret_code":"c0de0011","codes":"c0de0012"})", true, {}},
        {"an array of codes",
         R"({"more":{"code":["SECRETARR4444",12345678,["c0de0018"],{"x":"open0001"}]}})",
         true,
         {"SECRETARR4444", "12345678", "c0de0018"}},
        {"not JSON", R"(code="c0de0013")", false, {}},
        {"trailing text", R"({"code":"c0de0014"} x)", false, {}},
        {"NUL then more", std::string(R"({"a":1})") + '\0' + R"({"code":"c0de0015"})", false, {}},
        {"invalid UTF-8", "{\"code\":\"c0de0016\",\"x\":\"\xFF\"}", false, {}},
        {"deep nesting",
         std::string(100000, '[') + R"({"code":"c0de0017"})" + std::string(100000, ']'),
         true,
         {"c0de0017"}},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        eng::ForgetSecrets();
        EXPECT_EQ(eng::RegisterSecretsInJson(c.json, {eng::kLoginCodeKey}), c.isJson);
        // The count together with the lookups shows that exactly the listed values are registered,
        // with nothing extra.
        EXPECT_EQ(eng::SecretCount(), c.found.size());
        for (const std::string& v : c.found) EXPECT_TRUE(eng::IsSecretRegistered(v)) << v;
    }
}

// Reading a host text registers the code of the states that carry one, and only those.
TEST_F(SecretsTest, ReadingHostTextsRegistersTheCodesTheyCarry) {
    using Kor::KorMGSDK::AppCustomCommandEventModel;
    using Kor::KorMGSDK::GameCustomCommandCallbackModel;
    eng::FromJson<AppCustomCommandEventModel>(
        AppCustomCommandEventModel(1, "a2ms-update-code", R"({"ret_code":0,"code":"update01"})").ToJson());
    eng::FromJson<GameCustomCommandCallbackModel>(
        GameCustomCommandCallbackModel(2, true, "m2as-login", R"({"user_id":"u","code":"login001"})")
            .ToJson());
    eng::FromJson<AppCustomCommandEventModel>(
        AppCustomCommandEventModel(3, "app_custom", R"({"code":"custom01"})").ToJson());
    eng::FromJson<GameCustomCommandCallbackModel>(
        GameCustomCommandCallbackModel(4, true, "m2as-mg-log", R"({"code":"mglog001"})").ToJson());
    EXPECT_TRUE(eng::IsSecretRegistered("update01"));
    EXPECT_TRUE(eng::IsSecretRegistered("login001"));
    // These two texts have the same code key as the others, so the state, not the key, decides.
    EXPECT_FALSE(eng::IsSecretRegistered("custom01"));
    EXPECT_FALSE(eng::IsSecretRegistered("mglog001"));
}

// The logger writes what it is given; only registered values are masked, in every line of every sink.
TEST_F(SecretsTest, LinesAreWrittenUnchangedButForRegisteredValues) {
    using Kor::KorMGSDK::KorLogger;
    eng::Log::ClearSinks();
    auto capture = std::make_shared<eng::CaptureSink>();
    eng::Log::AddSink(capture);
    KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
    // Values that merely look like codes or tokens are written as they are, even a prefix of
    // kSecret.
    KorLogger::Debug("T", R"(mgLog {"code":404} {"code":"abcdefghij"} {"token":"0123456789"})");
    eng::RegisterSecret(kSecret);
    KorLogger::ErrorFormat("T", "answer {0}", R"({"data_json":"{\"code\":\")" + kSecret + R"(\"}"})");
    // This line bypasses KorLogger, so masking inside that class alone would miss it.
    eng::Log::Warning("engine line " + kSecret);
    // The console is put back before the checks, since a failing ASSERT leaves the test at once.
    // The shared pointer keeps the capture readable.
    eng::Log::ResetToConsole();
    auto entries = capture->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message,
              R"(KorMGSDK T mgLog {"code":404} {"code":"abcdefghij"} {"token":"0123456789"})");
    EXPECT_EQ(entries[1].message, R"(KorMGSDK T answer {"data_json":"{\"code\":\")" + kMasked + R"(\"}"})");
    EXPECT_EQ(entries[2].message, "engine line " + kMasked);
}

TEST_F(SecretsTest, TraceLinesMaskRegisteredValuesOnly) {
    using Kor::MockApp::MockAppTrace;
    using Kor::MockApp::TraceRecord;
    eng::RegisterSecret(kSecret);
    TraceRecord r;
    r.dir = TraceRecord::Dir::SdkToApp;
    r.name = MockAppTrace::kCallEventCallback;
    r.state = "s " + kSecret;
    // The record holds the real value and the line made from it is masked. dataJson becomes a
    // string member, so its quotes are escaped in the expected line.
    r.dataJson = R"({"code":404,"x":")" + kSecret + "\"}";
    EXPECT_EQ(MockAppTrace::ToJsonLine(r),
              R"({"seq":0,"frame":0,"dir":"sdk->app","call":"onAppCustomCommandEventCallback","ctx_id":0,)"
              R"("state":"s )" +
                  kMasked + R"(","data_json":"{\"code\":404,\"x\":\")" + kMasked + R"(\"}"})");
}

TEST_F(SecretsTest, TheFetchLogsAnswersOnlyOnceTheirCodesAreRegistered) {
    using Kor::MockApp::MockAppHttpAPI;
    const std::string array = R"([{"ret_code":0,"data":{"code":"c0de0001"}}])";
    // The answer comes back unmasked: the call registers its codes, and masking is left to
    // whatever writes the line.
    EXPECT_EQ(MockAppHttpAPI::AnswerForLog(array), array);
    EXPECT_TRUE(eng::IsSecretRegistered("c0de0001"));
    EXPECT_EQ(eng::MaskSecrets(MockAppHttpAPI::AnswerForLog(array)), R"([{"ret_code":0,"data":{"code":"c0de)"
                                                                     "\xE2\x80\xA6\"}}]");
    // No code can be found in a text that is not JSON, so its length is given instead: 5 + 8 + 1 +
    // 6 = 20 bytes.
    EXPECT_EQ(MockAppHttpAPI::AnswerForLog("code=c0de0002 <html>"),
              "(20 bytes withheld: not JSON, so a login code in it cannot be masked)");
    EXPECT_EQ(MockAppHttpAPI::AnswerForLog(""), "");
}

}  // namespace
