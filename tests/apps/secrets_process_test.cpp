// Process-level tests of login-code masking: the mock host's code service answers in a given spelling, a game
// logs, prints and sends back everything that carries its code, and no code appears on standard output,
// standard error, in the log file or in the trace, at any depth of escaping. The game still gets the real
// code (it logs it reversed, which no mask hides).
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "MockAppProcess.h"
#include "tests/mockapp/SecretSpellings.h"

namespace {

using namespace kor_test;
// Runs the mock host once per prepared answer and searches its four outputs for the codes. Each
// SecretCase supplies an answer and an event with a code of its own; Run turns it into a script,
// starts the process and gathers the outputs in a CaseRun. The test starts the runs in parallel,
// then checks them in case order: ExpectNoCode for both codes, then log lines that show which path
// was taken. Embed is a reference because a using declaration at namespace scope cannot name a
// class member.
const auto& Embed = secret_spellings::Generator::Embed;
using secret_spellings::HoldsCode;
using secret_spellings::Quote;

struct SecretCase {
    std::string name;
    std::string body;       // what the code service answers
    std::string code;       // the code in it
    bool loads = false;     // the answer reads as a code answer, so the game is loaded
    std::string eventJson;  // the data of an update-code event raised by the script
    std::string eventCode;  // the code in it
};

struct CaseRun {
    RunResult result;
    std::string log, trace;
};

class SecretsProcessTest : public MockAppProcessTest {
  protected:
    void SetUp() override {
        MockAppProcessTest::SetUp();
        UseGame("secrets_game");
    }

    // Runs one case in a directory of its own, so that cases may run side by side.
    CaseRun Run(const SecretCase& c, size_t index) const {
        const fs::path caseDir = dir / ("case" + std::to_string(index));
        fs::create_directories(caseDir);
        // The script holds one command per line, so eventJson must not contain a raw line break;
        // the cases put those only in body.
        const std::string event = "event a2ms-update-code " + c.eventJson + "\n";
        // A loaded game must have logged both its codes before the event is sent, and the reversed
        // event code before it is destroyed. With a rejected answer the script waits for the
        // failure line instead, sends the event anyway and waits before quitting.
        std::string script = c.loads ? "press btn_load_mg1\n"
                                       "wait-log \"SecretsGame login code\" 10\n"
                                       "wait-log \"SecretsGame update code code\" 10\n" +
                                           event + "wait-log \"reversed " + Reversed(c.eventCode) +
                                           "\" 5\n"
                                           "press btn_destroy_mg1\n"
                                           "wait-log \"SecretsGame Quit\" 5\n"
                                           "quit\n"
                                     : "press btn_load_mg1\n"
                                       "wait-log \"OnLoadMG getCode fail retCode\" 10\n" +
                                           event + "wait 3\nquit\n";
        std::ofstream(caseDir / "run.script") << script;
        // Binary mode keeps the line breaks and the NUL byte of the cases as written, and the
        // temporary stream closes the file at the end of the statement, before the host starts.
        std::ofstream(caseDir / "body", std::ios::binary) << c.body;
        CaseRun run;
        run.result =
            RunMockApp({"--data-path", (dir / "data").string(), "--trace", (caseDir / "trace.jsonl").string(),
                        "--log-file", (caseDir / "log.txt").string(), "--max-seconds", "30", "--log-level",
                        "2", "--script", (caseDir / "run.script").string()},
                       {{"KOR_TEST_CODE_SERVICE_BODY_FILE", (caseDir / "body").string()}});
        run.log = ReadFile(caseDir / "log.txt");
        run.trace = ReadFile(caseDir / "trace.jsonl");
        return run;
    }

    // Reversing gives text that proves which code the game holds without spelling it: 5f0c becomes
    // c0f5.
    static std::string Reversed(std::string s) {
        std::reverse(s.begin(), s.end());
        return s;
    }

    static void ExpectNoCode(const CaseRun& run, const std::string& code) {
        const std::pair<const char*, const std::string*> outputs[] = {{"standard output", &run.result.out},
                                                                      {"standard error", &run.result.err},
                                                                      {"log file", &run.log},
                                                                      {"trace", &run.trace}};
        for (const auto& [what, text] : outputs) {
            for (const std::string& line : Lines(*text))
                EXPECT_FALSE(HoldsCode(line, code)) << "code " << code << " in the " << what << ": " << line;
        }
    }
};

// data is inserted as raw JSON without quoting, so a case can pass an object or the result of
// Embed.
std::string Answer(const std::string& data) {
    return R"({"ret_code":0,"data":)" + data + "}";
}

TEST_F(SecretsProcessTest, NoSpellingOfTheCodeReachesAnyOutput) {
    const std::string c[] = {"5f0c2a9e4b7d4e31a8c6f1e2d3b4a596", "0a1b2c3d4e5f60718293a4b5c6d7e8f9",
                             "9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b", "1234abcd5678ef901234abcd5678ef90",
                             "a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5", "ffeeddccbbaa99887766554433221100"};
    const std::string e[] = {"e0e1e2e3e4e5e6e7e8e9eaebecedeeef", "d0d1d2d3d4d5d6d7d8d9dadbdcdddedf",
                             "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf", "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf",
                             "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", "90919293949596979899909192939495"};
    const std::vector<SecretCase> cases = {
        {"plain answer", Answer(R"({"code":")" + c[0] + R"(","expire_date":1,"avatar_url":""})"), c[0], true,
         R"({"ret_code":0,"ret_msg":"success","code":")" + e[0] + "\"}", e[0]},
        {"escaped key, a line break after the colon, escaped characters",
         Answer("{\"\\u0063ode\":\n\r\t\"\\u0030" + c[1].substr(1, 9) + "\\u0035" + c[1].substr(11) + "\"}"),
         c[1], true, "{\"\\u0063ode\":\t\"" + e[1] + "\"}", e[1]},
        {"an array of answers", "[" + Answer(R"({"code":")" + c[2] + "\"}") + "]", c[2], false,
         R"({"inner":)" + Embed(R"({"code":")" + e[2] + "\"}", 2) + R"(,"code":")" + e[2] + "\"}", e[2]},
        {"embedded four deep with tabs", Answer(Embed("{\"code\":\t\"" + c[3] + "\"\t}", 4)), c[3], false,
         R"({"code" : ")" + e[3] + "\"}", e[3]},
        {"a body that is not JSON", "code=" + c[4] + "&expire_date=1", c[4], false,
         R"({"code":")" + e[4] + "\"}", e[4]},
        {"an answer, a NUL byte, more", Answer(R"({"code":")" + c[5] + "\"}") + std::string(1, '\0') + "{}",
         c[5], false, R"([{"code":")" + e[5] + "\"}]", e[5]},
    };
    // Must stay declared after cases: a failed ASSERT returns early, and the futures' destructors
    // then wait for the remaining runs while cases still exists.
    std::vector<std::future<CaseRun>> runs;
    // i is captured by value because the loop changes it while the tasks start; launch::async
    // rules out runs deferred until get.
    for (size_t i = 0; i < cases.size(); ++i)
        runs.push_back(std::async(std::launch::async, [&, i] { return Run(cases[i], i); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CaseRun run = runs[i].get();
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ExpectNoCode(run, cases[i].code);
        ExpectNoCode(run, cases[i].eventCode);
        if (cases[i].loads) {
            EXPECT_NE(run.log.find("SecretsGame login code "), std::string::npos);
            EXPECT_NE(run.log.find("reversed " + Reversed(cases[i].code)), std::string::npos)
                << "the game did not get the real code";
            EXPECT_NE(run.log.find("reversed " + Reversed(cases[i].eventCode)), std::string::npos);
            // This line shows the first four characters of the code and an ellipsis, 5f0c… in the
            // first case.
            EXPECT_NE(run.log.find("OnLoadMG getCode code = " + cases[i].code.substr(0, 4) + "\xE2\x80\xA6"),
                      std::string::npos);
        } else {
            EXPECT_NE(run.log.find("getCode fail respData = "), std::string::npos);
            EXPECT_EQ(run.log.find("tframeworkType___"), std::string::npos);
        }
        // Text that holds no code is logged as it stands.
        EXPECT_NE(run.log.find("KorMGSDK KorCPPTestHttp getCode "), std::string::npos);
    }
}

}  // namespace
