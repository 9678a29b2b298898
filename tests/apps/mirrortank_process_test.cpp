// The multiplayer sample through the mock host's panel: button 2 loads it (a host on 127.0.0.1, tanks with
// PPTransform and PPAnimator that move and play animations, a Lua class syncing a variable and calling each
// way), its destroy button stops the server and releases the port (the same port is bound again by a second
// load), and the next game loads.
#include <cmath>
#include <thread>

#include "MockAppProcess.h"
#include "tests/common/Wait.h"

namespace kor_test {
namespace {

class MirrorTankTest : public MockAppProcessTest {
  protected:
    void SetUp() override {
        MockAppProcessTest::SetUp();
        fs::path target = dir / "data/Examples/2-MirrorTank/Output";
        fs::create_directories(target);
        fs::copy_file(fs::path(KOR_SOURCE_DIR) / "examples/lua/2-MirrorTank/main.lua", target / "main.lua",
                      fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines(Log()))
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
};

TEST_F(MirrorTankTest, LoadRunsTheHostAndDestroyStopsItAndReleasesThePort) {
    const uint16_t port = FreeUdpPort();
    ASSERT_GT(port, 0);
    const std::string p = std::to_string(port);
    RunResult r = RunScript(
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank host started on 127.0.0.1:" +
            p +
            "\" 10\n"
            "wait-log \"MirrorTank spawned tank 3\" 10\n"
            "wait-log \"MirrorTank tank 1 plays Run\" 10\n"
            "wait-log \"MirrorTank tank 3 plays Idle\" 10\n"
            "wait-log \"was hit, hits = 1\" 10\n"
            "wait-log \"MirrorTank tank 3 at \" 10\n"
            "wait-log \"MirrorTank tank 3 at \" 10\n"
            "press btn_destroy_mg2\n"
            "wait-log \"MirrorTank server stopped, port " +
            p +
            " released\" 10\n"
            "wait-log \"MirrorTank Quit\" 10\n"
            // A second load binds the same port again: the first host released it.
            "press btn_load_mg2\n"
            "wait-log \"MirrorTank host started on 127.0.0.1:" +
            p +
            "\" 10\n"
            "wait-log \"MirrorTank tank 2 plays Run\" 10\n"
            "press btn_destroy_mg2\n"
            "wait-log \"MirrorTank Quit\" 10\n"
            // And the next game loads.
            "press btn_load_mg1\n"
            "wait-log \"EchoGame login answered ok = True\" 10\n"
            "quit\n",
        {{"KOR_MIRRORTANK_PORT", p}});
    ASSERT_EQ(r.status, 0) << r.err << Log();

    EXPECT_EQ(LogLinesWith("MirrorTank host started on 127.0.0.1:" + p).size(), 2u) << Log();
    EXPECT_TRUE(LogLinesWith("cannot start a host").empty());
    // Three tanks, each moving: the positions it reports differ from one report to the next.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        auto at = LogLinesWith("MirrorTank tank " + std::to_string(i) + " at ");
        ASSERT_GE(at.size(), 2u) << Log();
        EXPECT_NE(at[0].substr(at[0].find(" at ")), at[1].substr(at[1].find(" at ")));
    }
    // Animations by name on both layers, and the remote calls of the Lua class.
    for (const char* line : {"tank 1 plays Run", "tank 3 plays Idle", "plays Fire", "plays Empty",
                             "hit, hits = 1", "connection 0 joined"})
        EXPECT_FALSE(LogLinesWith(line).empty()) << line;
    // Torn down cleanly: no warnings from the package or the framework, no errors at all.
    for (const std::string& l : Lines(Log())) {
        EXPECT_NE(l.rfind("error\t", 0), 0u) << l;
        if (l.rfind("warning\t", 0) == 0) {
            EXPECT_EQ(l.find("Network"), std::string::npos) << l;
            EXPECT_EQ(l.find("ENet"), std::string::npos) << l;
            EXPECT_EQ(l.find("Lua"), std::string::npos) << l;
        }
    }
    // After the destroy nothing of the game ran any more: its last lines come before the next game's.
    auto lines = Lines(Log());
    size_t lastTank = 0, echo = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("MirrorTank tank") != std::string::npos) lastTank = i;
        if (lines[i].find("EchoGame login answered") != std::string::npos && !echo) echo = i;
    }
    EXPECT_LT(lastTank, echo);
}

TEST_F(MirrorTankTest, WithoutAPortSettingTheHostTakesAFreeOne) {
    RunResult r = RunScript(
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank spawned tank 3\" 10\n"
        "press btn_destroy_mg2\n"
        "wait-log \"MirrorTank Quit\" 10\n"
        "quit\n");
    ASSERT_EQ(r.status, 0) << r.err << Log();
    auto started = LogLinesWith("MirrorTank host started on 127.0.0.1:");
    ASSERT_EQ(started.size(), 1u) << Log();
    const std::string port = started[0].substr(started[0].rfind(':') + 1);
    EXPECT_NE(port, "0");
    EXPECT_NE(port, "7777");
    EXPECT_EQ(LogLinesWith("MirrorTank server stopped, port " + port + " released").size(), 1u) << Log();
}

// Two mock hosts on loopback: one runs the sample as the host, the other as a client that joins it.
class MirrorTankPairTest : public MirrorTankTest {
  protected:
    void SetUp() override {
        MirrorTankTest::SetUp();
        clientDir = dir / "client";
        fs::path target = clientDir / "data/Examples/2-MirrorTank/Output";
        fs::create_directories(target);
        fs::copy_file(fs::path(KOR_SOURCE_DIR) / "examples/lua/2-MirrorTank/main.lua", target / "main.lua");
        port = std::to_string(FreeUdpPort());
        ASSERT_NE(port, "0");
    }
    std::vector<std::string> Args(const fs::path& root, const std::string& script) const {
        std::ofstream(root / "run.script") << script;
        return {"--data-path",   (root / "data").string(),
                "--log-file",    (root / "log.txt").string(),
                "--trace",       (root / "trace.jsonl").string(),
                "--net-stats",   (root / "net.json").string(),
                "--max-seconds", "60",
                "--script",      (root / "run.script").string()};
    }
    // The trace's net records of one event.
    static std::vector<std::shared_ptr<rapidjson::Document>> NetRecords(const fs::path& root,
                                                                        const std::string& event) {
        std::vector<std::shared_ptr<rapidjson::Document>> out;
        for (const std::string& line : Lines(ReadFile(root / "trace.jsonl"))) {
            auto doc = std::make_shared<rapidjson::Document>();
            doc->Parse(line.c_str());
            if (doc->IsObject() && (*doc)["dir"] == "net" && (*doc)["event"] == event.c_str())
                out.push_back(doc);
        }
        return out;
    }
    // Bytes of a message type in a direction of a stats or traffic object.
    static uint64_t TypeBytes(const rapidjson::Value& direction, const char* type) {
        auto it = direction["by_type"].FindMember(type);
        if (it == direction["by_type"].MemberEnd()) return 0;
        return it->value["reliable"]["bytes"].GetUint64() + it->value["unreliable"]["bytes"].GetUint64();
    }
    // Runs the host's script in the background, waits until it listens, then runs the client's.
    void RunPair(const std::string& hostScript, const std::string& clientScript,
                 const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> hostEnv = env, clientEnv = env;
        hostEnv["KOR_MIRRORTANK_PORT"] = port;
        clientEnv.insert({{"KOR_MIRRORTANK_ROLE", "client"},
                          {"KOR_MIRRORTANK_ADDRESS", "127.0.0.1"},
                          {"KOR_MIRRORTANK_PORT", port}});
        std::thread hostRun([&] { host = RunIn(kBinary, Args(dir, hostScript), dir, hostEnv); });
        const bool listening = WaitUntil(
            [&] {
                return ReadFile(dir / "log.txt").find("MirrorTank host started on 127.0.0.1:" + port) !=
                       std::string::npos;
            },
            [] {}, std::chrono::seconds(20));
        if (listening) client = RunIn(kBinary, Args(clientDir, clientScript), clientDir, clientEnv);
        hostRun.join();
        ASSERT_TRUE(listening) << ReadFile(dir / "log.txt");
    }
    std::string ClientLog() const { return ReadFile(clientDir / "log.txt"); }
    static std::vector<std::string> With(const std::string& log, const std::string& text) {
        return LinesWith(log, text);
    }
    // Tank number and the two coordinates of a line "... tank N <word> at X Z".
    using Place = LoggedPlace;
    static std::vector<Place> Places(const std::string& log, const std::string& word) {
        return LoggedPlaces(log, "MirrorTank tank ", word + " at");
    }
    static void ExpectNoErrors(const std::string& log) {
        for (const std::string& l : Lines(log)) {
            EXPECT_NE(l.rfind("error\t", 0), 0u) << l;
            EXPECT_EQ(l.find("does not own"), std::string::npos) << l;
        }
    }

    fs::path clientDir;
    std::string port;
    RunResult host, client;
};

// The same game directly over ENet, and with a fifth of the unreliable packets lost and 10 to 15 ms added.
class MirrorTankPairOverLoss : public MirrorTankPairTest, public ::testing::WithParamInterface<bool> {};
std::string LinkName(const ::testing::TestParamInfo<bool>& link) {
    return link.param ? "Lossy" : "Direct";
}
INSTANTIATE_TEST_SUITE_P(Links, MirrorTankPairOverLoss, ::testing::Bool(), LinkName);

TEST_P(MirrorTankPairOverLoss, AClientSeesTheHostsTanksMoveAndAnimateFiresFromItsOwnTankAndLeavesCleanly) {
    const bool lossy = GetParam();
    std::map<std::string, std::string> link;
    if (lossy) link = {{"KOR_MIRRORTANK_LOSS", "0.2"}, {"KOR_MIRRORTANK_LATENCY_MS", "10"}};
    RunPair(
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank connection 1 joined\" 30\n"
        "wait-log \"MirrorTank connection 1 left\" 45\n"
        // The host runs on without the client.
        "wait-log \"MirrorTank tank 1 at \" 10\n"
        "wait-log \"MirrorTank tank 1 at \" 10\n"
        "press btn_destroy_mg2\n"
        "wait-log \"MirrorTank Quit\" 10\n"
        "quit\n",
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank client connected\" 20\n"
        "wait-log \"MirrorTank this client's player is tank\" 10\n"
        "wait-log \"MirrorTank tank 1 plays Run\" 10\n"
        "wait-log \"MirrorTank tank 1 rests at\" 15\n"
        "wait-log \"MirrorTank tank 2 rests at\" 15\n"
        "wait-log \"MirrorTank tank 3 rests at\" 15\n"
        "wait-log \"was hit, hits = \" 10\n"
        "press btn_destroy_mg2\n"
        "wait-log \"MirrorTank client stopped\" 10\n"
        "wait-log \"MirrorTank Quit\" 10\n"
        "quit\n",
        link);
    const std::string hostLog = Log(), clientLog = ClientLog();
    ASSERT_EQ(client.status, 0) << client.err << clientLog;
    ASSERT_EQ(host.status, 0) << host.err << hostLog;
    EXPECT_EQ(With(hostLog, "over the loss decorator: loss 0.2").empty(), !lossy);
    EXPECT_EQ(With(clientLog, "over the loss decorator: loss 0.2").empty(), !lossy);

    // The client's copies of the driven tanks move: their reported positions change.
    for (int tank = 1; tank <= 3; ++tank) {
        SCOPED_TRACE(tank);
        std::vector<std::string> at = With(clientLog, "MirrorTank tank " + std::to_string(tank) + " at ");
        ASSERT_GE(at.size(), 2u) << clientLog;
        EXPECT_NE(at[0].substr(at[0].find(" at ")), at.back().substr(at.back().find(" at "))) << clientLog;
    }
    // They animate on the client as on the host, by name.
    for (const char* line : {"MirrorTank tank 1 plays Run", "plays Idle", "plays Fire", "plays Empty"})
        EXPECT_FALSE(With(clientLog, line).empty()) << line << "\n" << clientLog;
    // Where a driven tank (1 to 3) came to rest on the client is where the host stopped it, within the
    // sending side's position threshold (0.05) and its two-digit rounding. Over the lossy link the last
    // unreliable states before a stop may be lost, and the sending side's reliable state at rest can come
    // after the one second a tank rests: there only the direct link is held to the threshold.
    const double tolerance = 0.06;
    const auto stops = Places(hostLog, "stops");
    int compared = 0;
    for (const Place& r : Places(clientLog, "rests")) {
        if (r.id > 3 || lossy) continue;
        ++compared;
        double best = 1e9;
        for (const Place& s : stops)
            if (s.id == r.id) best = std::min(best, std::max(std::fabs(s.x - r.x), std::fabs(s.z - r.z)));
        EXPECT_LE(best, tolerance + 1e-9) << "tank " << r.id << " rests at " << r.x << " " << r.z << "\n"
                                          << hostLog;
    }
    EXPECT_GE(compared, lossy ? 0 : 3) << clientLog;
    // The client fired from its own player tank; the host ran the commands and every client got the answer.
    const auto own = With(clientLog, "MirrorTank this client's player is tank ");
    ASSERT_EQ(own.size(), 1u) << clientLog;
    const std::string ownTank = own[0].substr(own[0].rfind(' ') + 1);
    EXPECT_FALSE(With(hostLog, "MirrorTank tank " + ownTank + " of connection 1 fires at tank ").empty())
        << hostLog;
    EXPECT_FALSE(With(hostLog, "MirrorTank player tank for connection 1").empty());
    // Its player tank stands where the host parked it (the row of connection 1).
    bool parked = false;
    for (const Place& r : Places(clientLog, "rests"))
        if (std::to_string(r.id) == ownTank)
            parked = parked || (std::fabs(r.x + 3) <= 0.06 && std::fabs(r.z + 7) <= 0.06);
    EXPECT_TRUE(parked) << clientLog;
    EXPECT_FALSE(With(clientLog, "was hit, hits = ").empty());
    // The client's destroy left the host running: it saw the client leave and went on reporting.
    EXPECT_FALSE(With(hostLog, "MirrorTank connection 1 left").empty());
    EXPECT_TRUE(With(clientLog, "MirrorTank disconnected from the host").empty());
    ExpectNoErrors(hostLog);
    ExpectNoErrors(clientLog);

    // The traffic both mock hosts saw. The host: the client's connection came and went, the tanks were
    // spawned, and once a second the counts of that connection, transform states among them.
    auto connects = NetRecords(dir, "connect");
    bool remote = false;
    for (auto& r : connects)
        remote = remote || ((*r)["side"] == "server" && (*r)["conn"].GetInt() == 1 &&
                            std::string((*r)["address"].GetString()).rfind("127.0.0.1:", 0) == 0);
    EXPECT_TRUE(remote) << ReadFile(dir / "trace.jsonl").substr(0, 4000);
    bool left = false;
    for (auto& r : NetRecords(dir, "disconnect"))
        left = left || ((*r)["side"] == "server" && (*r)["conn"].GetInt() == 1);
    EXPECT_TRUE(left);
    EXPECT_GE(NetRecords(dir, "spawn").size(), 5u);  // three tanks and two players
    uint64_t statesInTrace = 0;
    for (auto& r : NetRecords(dir, "traffic"))
        if ((*r)["side"] == "server" && (*r)["conn"].GetInt() == 1)
            statesInTrace = std::max(statesInTrace, TypeBytes((*r)["sent"], "Framework.PPTransformState"));
    EXPECT_GT(statesInTrace, 0u);
    // The client: its one connection, and the spawns of its copies.
    EXPECT_FALSE(NetRecords(clientDir, "connect").empty());
    EXPECT_GE(NetRecords(clientDir, "spawn").size(), 5u);
    // The stats files at exit: what the host sent the client, and what the client received.
    rapidjson::Document hostStats, clientStats;
    hostStats.Parse(ReadFile(dir / "net.json").c_str());
    clientStats.Parse(ReadFile(clientDir / "net.json").c_str());
    ASSERT_TRUE(hostStats.IsObject() && clientStats.IsObject());
    uint64_t sentStates = 0, receivedStates = 0;
    for (const auto& c : hostStats["connections"].GetArray())
        if (c["side"] == "server" && c["id"].GetInt() == 1)
            sentStates = TypeBytes(c["sent"], "Framework.PPTransformState");
    for (const auto& c : clientStats["connections"].GetArray())
        if (c["side"] == "client") receivedStates += TypeBytes(c["received"], "Framework.PPTransformState");
    EXPECT_GE(sentStates, statesInTrace);
    EXPECT_GT(receivedStates, 0u);
    EXPECT_LE(receivedStates, sentStates);  // loopback may lose an unreliable one, never add
    EXPECT_GT(hostStats["seconds"].GetDouble(), 0);
}

TEST_F(MirrorTankPairTest, TheHostsDestroyGivesTheClientItsDisconnectedCallback) {
    RunPair(
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank connection 1 joined\" 30\n"
        "wait-log \"of connection 1 fires at\" 10\n"
        "press btn_destroy_mg2\n"
        "wait-log \"MirrorTank Quit\" 10\n"
        "quit\n",
        "press btn_load_mg2\n"
        "wait-log \"MirrorTank client connected\" 20\n"
        "wait-log \"MirrorTank disconnected from the host\" 40\n"
        "press btn_destroy_mg2\n"
        "wait-log \"MirrorTank client stopped\" 10\n"
        "wait-log \"MirrorTank Quit\" 10\n"
        "quit\n");
    const std::string hostLog = Log(), clientLog = ClientLog();
    ASSERT_EQ(host.status, 0) << host.err << hostLog;
    ASSERT_EQ(client.status, 0) << client.err << clientLog;
    EXPECT_FALSE(
        With(clientLog, "MirrorTank client error: the server at 127.0.0.1:" + port + " is gone").empty())
        << clientLog;
    EXPECT_FALSE(With(hostLog, "MirrorTank server stopped, port " + port + " released").empty());
}

}  // namespace
}  // namespace kor_test
