// A two-player C# game in two mock hosts on loopback (tests/apps/fixtures/pair_csharp): the host gives the
// client a player of its own through the manager's player factory, the client builds the host's objects with
// its spawn handlers, sees them move and come to rest where the host stopped them, sends a command from its
// player that the host answers with a remote call, gets the names of the animations the host plays on its
// player on two layers in order, and either side's destroy ends cleanly.
#include <cmath>
#include <map>
#include <thread>

#include "MockAppProcess.h"
#include "tests/common/Wait.h"

namespace kor_test {
namespace {

const fs::path kPairGame = fs::path(KOR_BUILD_DIR) / "apps/fixtures/pair_csharp";

class PairCSharpTest : public MockAppProcessTest {
  protected:
    void SetUp() override {
        MockAppProcessTest::SetUp();
        ASSERT_TRUE(fs::exists(kPairGame / "main.dll.bytes")) << kPairGame;
        clientDir = dir / "client";
        fs::create_directories(clientDir);
        port = std::to_string(FreeUdpPort());
        ASSERT_NE(port, "0");
    }
    std::vector<std::string> Args(const fs::path& root, const std::string& script) const {
        std::ofstream(root / "run.script") << script;
        return {"--game",        kPairGame.string(),
                "--log-file",    (root / "log.txt").string(),
                "--max-seconds", "60",
                "--script",      (root / "run.script").string()};
    }
    // Runs the host's script in the background, waits until it listens, then runs the client's.
    void RunPair(const std::string& hostScript, const std::string& clientScript) {
        std::thread hostRun([&] {
            host = RunIn(kBinary, Args(dir, hostScript), dir, {{"KOR_PAIR_PORT", port}});
        });
        const bool listening = WaitUntil(
            [&] {
                return ReadFile(dir / "log.txt").find("PairCSharp host started on 127.0.0.1:" + port) !=
                       std::string::npos;
            },
            [] {}, std::chrono::seconds(20));
        if (listening)
            client = RunIn(
                kBinary, Args(clientDir, clientScript), clientDir,
                {{"KOR_PAIR_ROLE", "client"}, {"KOR_PAIR_ADDRESS", "127.0.0.1"}, {"KOR_PAIR_PORT", port}});
        hostRun.join();
        ASSERT_TRUE(listening) << ReadFile(dir / "log.txt");
    }
    std::string HostLog() const { return ReadFile(dir / "log.txt"); }
    std::string ClientLog() const { return ReadFile(clientDir / "log.txt"); }
    static std::vector<std::string> With(const std::string& log, const std::string& text) {
        return LinesWith(log, text);
    }
    static void ExpectNoErrors(const std::string& log) {
        for (const std::string& l : Lines(log)) EXPECT_NE(l.rfind("error\t", 0), 0u) << l;
    }

    fs::path clientDir;
    std::string port;
    RunResult host, client;
};

TEST_F(PairCSharpTest, TheClientsObjectsFollowTheHostsItsCommandIsAnsweredAndItsDestroyLeavesTheHostRunning) {
    RunPair(
        "wait-log \"PairCSharp connection 1 left\" 45\n"
        // The host runs on without the client.
        "wait-log \"PairCSharp ball 1 at \" 10\n"
        "wait-log \"PairCSharp ball 1 at \" 10\n"
        "press btn_destroy_mg1\n"
        "wait-log \"PairCSharp server stopped\" 10\n"
        "quit\n",
        "wait-log \"PairCSharp client connected\" 20\n"
        "wait-log \"PairCSharp this client's player is ball\" 10\n"
        "wait-log \"PairCSharp push answered on ball\" 10\n"
        // Every ball rests and the player's last animation arrived.
        "wait-log \"PairCSharp client done\" 20\n"
        "press btn_destroy_mg1\n"
        "wait-log \"PairCSharp client stopped\" 10\n"
        "quit\n");
    const std::string hostLog = HostLog(), clientLog = ClientLog();
    ASSERT_EQ(client.status, 0) << client.err << clientLog;
    ASSERT_EQ(host.status, 0) << host.err << hostLog;

    // The client's copies move: the places it reports change.
    for (int ball = 1; ball <= 2; ++ball) {
        SCOPED_TRACE(ball);
        std::vector<std::string> at = With(clientLog, "PairCSharp ball " + std::to_string(ball) + " at ");
        ASSERT_GE(at.size(), 2u) << clientLog;
        EXPECT_NE(at[0].substr(at[0].find(" at ")), at.back().substr(at.back().find(" at "))) << clientLog;
    }
    // Where each came to rest last is where the host stopped it, within the sending side's position threshold
    // (PPTransform's posError, 0.05) and the two-digit rounding of the lines.
    std::map<int, LoggedPlace> stops, rests;
    for (const LoggedPlace& s : LoggedPlaces(hostLog, "PairCSharp ball ", "stops at")) stops[s.id] = s;
    for (const LoggedPlace& r : LoggedPlaces(clientLog, "PairCSharp ball ", "rests at")) rests[r.id] = r;
    int compared = 0;
    for (const auto& [id, r] : rests) {
        auto s = stops.find(id);
        if (s == stops.end()) continue;
        ++compared;
        EXPECT_LE(std::max(std::fabs(s->second.x - r.x), std::fabs(s->second.z - r.z)), 0.06 + 1e-9)
            << "ball " << id << "\n"
            << hostLog;
    }
    EXPECT_GE(compared, 2) << clientLog;
    // The client's own player: made by the host's factory for connection 1, local and owned on the client;
    // its command reached the host and the host's answer came back.
    EXPECT_EQ(With(hostLog, "PairCSharp player ball for connection 1").size(), 1u) << hostLog;
    const auto own = With(clientLog, "PairCSharp this client's player is ball ");
    ASSERT_EQ(own.size(), 1u) << clientLog;
    EXPECT_NE(own[0].find(" local=True owned=True"), std::string::npos) << own[0];
    const std::string ownBall =
        own[0].substr(own[0].find(" is ball ") + 9, own[0].find(" local=") - own[0].find(" is ball ") - 9);
    EXPECT_EQ(With(hostLog, "PairCSharp push from connection 1 on ball " + ownBall).size(), 1u) << hostLog;
    EXPECT_EQ(With(clientLog, "PairCSharp push answered on ball " + ownBall).size(), 1u) << clientLog;
    // The animations the host played on the client's player reached the client's callbacks once each, in the
    // order played: both layers, and the reset of layer 1.
    const std::vector<std::string> played = {"Run", "Wave", "Idle", "Empty"};
    std::vector<std::string> seen;
    for (const std::string& l : With(clientLog, "PairCSharp ball " + ownBall + " anim "))
        seen.push_back(l.substr(l.find(" anim ") + 6));
    EXPECT_EQ(seen, played) << clientLog;
    EXPECT_EQ(With(hostLog, "PairCSharp ball " + ownBall + " plays Idle Empty").size(), 1u) << hostLog;
    EXPECT_TRUE(With(hostLog, " anim ").empty()) << hostLog;
    // The client's destroy left the host running; its player went with its connection.
    const auto hostLines = Lines(hostLog);
    size_t left = 0, lastOwn = 0, lastOther = 0;
    for (size_t i = 0; i < hostLines.size(); ++i) {
        if (hostLines[i].find("PairCSharp connection 1 left") != std::string::npos) left = i;
        if (hostLines[i].find("PairCSharp ball " + ownBall + " at ") != std::string::npos) lastOwn = i;
        if (hostLines[i].find("PairCSharp ball 1 at ") != std::string::npos) lastOther = i;
    }
    ASSERT_GT(left, 0u) << hostLog;
    EXPECT_LT(lastOwn, left) << hostLog;
    EXPECT_GT(lastOther, left) << hostLog;
    EXPECT_TRUE(With(clientLog, "PairCSharp disconnected from the host").empty());
    ExpectNoErrors(hostLog);
    ExpectNoErrors(clientLog);
}

TEST_F(PairCSharpTest, TheHostsDestroyGivesTheClientItsDisconnectedCallback) {
    RunPair(
        "wait-log \"PairCSharp push from connection 1\" 30\n"
        "press btn_destroy_mg1\n"
        "wait-log \"PairCSharp server stopped\" 10\n"
        "quit\n",
        "wait-log \"PairCSharp client connected\" 20\n"
        "wait-log \"PairCSharp disconnected from the host\" 40\n"
        "press btn_destroy_mg1\n"
        "wait-log \"PairCSharp client stopped\" 10\n"
        "quit\n");
    const std::string hostLog = HostLog(), clientLog = ClientLog();
    ASSERT_EQ(host.status, 0) << host.err << hostLog;
    ASSERT_EQ(client.status, 0) << client.err << clientLog;
    const auto lines = Lines(clientLog);
    size_t error = 0, disconnected = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("PairCSharp client error: the server at 127.0.0.1:" + port + " is gone") !=
            std::string::npos)
            error = i;
        if (lines[i].find("PairCSharp disconnected from the host") != std::string::npos) disconnected = i;
    }
    ASSERT_GT(error, 0u) << clientLog;
    EXPECT_LT(error, disconnected) << clientLog;
    ExpectNoErrors(clientLog);
}

}  // namespace
}  // namespace kor_test
