// The Lua sample's playground in the mock host: a trigger contact drives a press-and-hold button.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/apps/MockAppProcess.h"

namespace kor_test {
namespace {

// Stages a Lua sample as the first game, runs it in the mock host from a script, and checks the
// exact sequence of lines the game logs.
class PlaygroundProcessTest : public MockAppProcessTest {
  protected:
    // The shipped Lua sample becomes game 1.
    void UseSample() {
        fs::path target = dir / "data/Examples/1-KorGame/Output";
        fs::create_directories(target);
        fs::copy_file(fs::path(KOR_SOURCE_DIR) / "examples/lua/1-KorGame/main.lua", target / "main.lua",
                      fs::copy_options::overwrite_existing);
    }
};

TEST_F(PlaygroundProcessTest, TheTriggerPressesAndReleasesTheHoldButtonInOrder) {
    UseSample();
    // The release is the last of the four expected lines, so waiting for it keeps the destroy
    // press from cutting the sequence short.
    RunResult r = RunScript(
        "wait-log \"KorMGSDK KorMGSDK Start\"\n"
        "press btn_load_mg1\n"
        "wait-log \"KorGame hold button released\" 15\n"
        "press btn_destroy_mg1\n"
        "wait 5\n"
        "quit\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> steps;
    // The tab before the name keeps only lines whose message starts with KorGame; comparing the
    // whole list then fails on a missing, repeated, extra or swapped step.
    for (const std::string& line : Lines(Log()))
        if (line.find("\tKorGame ") != std::string::npos) steps.push_back(line);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "info\tKorGame trigger enter KorGameGate", "info\tKorGame hold button pressed down",
                         "info\tKorGame trigger exit KorGameGate", "info\tKorGame hold button released"}));
    EXPECT_EQ(Log().find("error\t"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kor_test
