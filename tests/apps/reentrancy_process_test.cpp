// Process-level tests of games that re-enter the SDK from inside its own calls: a login answer that logs in
// again, a state-change callback that sends the next host event to the SDK's scene object, a Main that loads
// its own game again. Each recursion runs thousands of rounds (deeper than the C stack holds when every round
// nests); the host must bound the nesting, say so, complete every round in order and then load the next game.
#include "MockAppProcess.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kor_test;
namespace fs = std::filesystem;

constexpr const char* kSampleGame2 = "data/Examples/2-MirrorTank/Output";
constexpr const char* kSampleGame4 = "data/Examples/3-ILRuntimeDemo/Output";
// C# fixture games, compiled and staged by the build.
const fs::path kCSharpFixtures = fs::path(KOR_BUILD_DIR) / "apps/fixtures";

class ReentrancyProcessTest : public MockAppProcessTest {
  public:
    // A fixture game in another sample folder of the data directory.
    void UseGameAt(const std::string& name, const std::string& folder) {
        fs::create_directories(dir / folder);
        fs::copy_file(kFixtures / name / "main.lua", dir / folder / "main.lua",
                      fs::copy_options::overwrite_existing);
    }

    // The trace records before the panel loads the next game: what the hostile game caused. (Answers that
    // were queued in its last frame may follow its destroy.)
    std::vector<std::shared_ptr<rapidjson::Document>> TraceOfTheFirstGame() const {
        std::vector<std::shared_ptr<rapidjson::Document>> out;
        for (auto& r : Trace()) {
            const rapidjson::Document& d = *r;
            if (std::string(d["dir"].GetString()) == "app->sdk" && d["json"].IsString() &&
                std::string(d["json"].GetString()).find("2-MirrorTank") != std::string::npos)
                break;
            out.push_back(r);
        }
        return out;
    }

    // A staged C# fixture game as sample game 4 (the panel infers its type from main.dll.bytes).
    void UseCSharpGame(const std::string& name) {
        fs::create_directories(dir / kSampleGame4);
        for (const auto& f : fs::directory_iterator(kCSharpFixtures / name))
            fs::copy_file(f.path(), dir / kSampleGame4 / f.path().filename(),
                          fs::copy_options::overwrite_existing);
    }

    fs::path SampleGame1() const { return dir / "data/Examples/1-KorGame/Output"; }

    // Context ids of the records with this call or entry and state, in trace order.
    std::vector<int64_t> CtxIds(const std::string& name, const std::string& state) const {
        std::vector<int64_t> ids;
        for (auto& r : TraceOfTheFirstGame()) {
            const rapidjson::Document& d = *r;
            if (d.HasMember("call")) {
                if (name == d["call"].GetString() && d["state"].IsString() && state == d["state"].GetString())
                    ids.push_back(d["ctx_id"].GetInt64());
            } else if (name == d["entry"].GetString()) {
                rapidjson::Document inner;
                inner.Parse(d["json"].GetString());
                if (inner.IsObject() && state == inner["state"].GetString())
                    ids.push_back(inner["ctx_id"].GetInt64());
            }
        }
        return ids;
    }
};

struct ReentrancyCase {
    const char* game;
    bool csharp;  // a C# game, loaded as sample game 4; else a Lua game, loaded as sample game 1
    const char* tag;
    int rounds;
    const char* done;     // the game's own line once every round ran in order
    const char* warning;  // the host's line naming the entry it queued
    std::function<void(const ReentrancyProcessTest&, const std::string& log)> check;
};

void PrintTo(const ReentrancyCase& c, std::ostream* os) {
    *os << c.game;
}

// Every login went to the host and was answered once, in the order asked.
void CheckLogins(const ReentrancyProcessTest& t, const std::string&) {
    std::vector<int64_t> asked = t.CtxIds("onGameCustomCommand", "m2as-login");
    ASSERT_EQ(asked.size(), 5000u);
    for (size_t i = 1; i < asked.size(); ++i) ASSERT_GT(asked[i], asked[i - 1]);
    EXPECT_EQ(t.CtxIds("OnGameCustomCommandCallback", "m2as-login"), asked);
}

const ReentrancyCase kCases[] = {
    {"reentrant_login", false, "ReentrantLogin", 5000,
     "ReentrantLogin logins answered 5000 of 5000 out of order 0",
     "warning\tSendMessage OnGameCustomCommandCallback to 'MockAppLaunchGame' nested 64 deep, queued for the "
     "next frame\n",
     &CheckLogins},
    // The recursion of a C# game goes through the same delivery.
    {"reentrant_csharp", true, "ReentrantCSharp", 5000,
     "ReentrantCSharp logins answered 5000 of 5000 out of order 0",
     "warning\tSendMessage OnGameCustomCommandCallback to 'MockAppLaunchGame' nested 64 deep, queued for the "
     "next frame\n",
     &CheckLogins},
    {"reentrant_event", false, "ReentrantEvent", 5000, "ReentrantEvent events handled 5000 out of order 0",
     "warning\tSendMessage OnAppCustomCommandEvent to 'MockAppLaunchGame' nested 64 deep, queued for the "
     "next "
     "frame\n",
     [](const ReentrancyProcessTest& t, const std::string&) {
         // Every event the game sent was answered once.
         std::vector<int64_t> answered = t.CtxIds("onAppCustomCommandEventCallback", "reentrant_round");
         ASSERT_EQ(answered.size(), 5000u);
         std::set<int64_t> ids(answered.begin(), answered.end());
         EXPECT_EQ(ids.size(), 5000u);
         EXPECT_EQ(*ids.begin(), 1000001);
         EXPECT_EQ(*ids.rbegin(), 1005000);
     }},
    {"reentrant_load", false, "ReentrantLoad", 4000, "ReentrantLoad loads done 4000",
     "warning\tSendMessage OnAppCustomCommandEvent to 'MockAppLaunchGame' nested 64 deep, queued for the "
     "next "
     "frame\n",
     [](const ReentrancyProcessTest& t, const std::string& log) {
         // Each load ran its Main once, in order, and was answered; each one released the game before it.
         size_t from = 0;
         for (int round = 1; round <= 4000; ++round) {
             std::string line = "ReentrantLoad Main round " + std::to_string(round) + "\n";
             size_t at = log.find(line, from);
             ASSERT_NE(at, std::string::npos) << line;
             from = at + line.size();
         }
         EXPECT_EQ(t.CtxIds("onAppCustomCommandEventCallback", "a2ms-notify-load-game").size(), 4000u);
         EXPECT_NE(
             log.find("warning\tKorMGSDK GameLauncherImpl LoadGame releases the game MgId = 110000000000000 "
                      "GamePath = " +
                      t.SampleGame1().string() + ", loaded without a destroy\n"),
             std::string::npos);
         EXPECT_NE(log.find("LoadGame releases the game MgId = 110000000000998 "), std::string::npos);
     }},
};

class Reentrancy : public ReentrancyProcessTest, public ::testing::WithParamInterface<ReentrancyCase> {};

TEST_P(Reentrancy, BoundedCompleteInOrderAndTheNextGameLoads) {
    const ReentrancyCase& c = GetParam();
    if (c.csharp)
        UseCSharpGame(c.game);
    else
        UseGame(c.game);
    UseGameAt("next_game", kSampleGame2);
    const std::string mg = c.csharp ? "mg4" : "mg1";
    RunResult r =
        RunScript("press btn_load_" + mg + "\n" + "wait-log \"" + c.done + "\" 40\n" + "press btn_destroy_" +
                      mg + "\n" + "wait-log \"" + c.tag + " Quit\" 10\n" + "press btn_load_mg2\n" +
                      "wait-log \"NextGame login answered ok = True\" 10\n" + "quit\n",
                  {}, {"--log-level", "5", "--fps", "1000", "--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = Log();
    EXPECT_NE(log.find(c.warning), std::string::npos);
    // The recursion ran on across frames, a bounded stretch in each: one warning per frame it was cut.
    // The log folds a line repeated within a second into one line with its count.
    size_t warnings = 0;
    const std::string line(c.warning);
    const std::string text = line.substr(0, line.size() - 1);  // without its line feed
    const std::string folded = text + " (repeated ";
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        if (log.compare(at, folded.size(), folded) == 0)
            warnings += std::stoul(log.substr(at + folded.size(), 12));
        else if (log.compare(at, line.size(), line) == 0)
            ++warnings;
    }
    EXPECT_GE(warnings, static_cast<size_t>(c.rounds / 64));
    EXPECT_EQ(log.find("error\t"), std::string::npos) << log.substr(0, 2000);
    c.check(*this, log);
}

INSTANTIATE_TEST_SUITE_P(Games, Reentrancy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReentrancyCase>& param) {
                             return std::string(param.param.tag);
                         });

}  // namespace
