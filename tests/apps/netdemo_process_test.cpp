// netdemo as a process on loopback: a server and two clients converge after the objects come to rest (also
// with a lossy server link), a far client receives far fewer transform bytes than a near one, the wire tool
// round-trips bodies, and failures give their exit statuses.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/LoopbackUdp.h"

namespace {

namespace fs = std::filesystem;
// Child passes this path to its base, so the tests run the program from the build tree that
// KOR_BUILD_DIR names.
const std::string kNetdemo = std::string(KOR_BUILD_DIR) + "/apps/netdemo/netdemo";

// netdemo with the arguments, its standard streams on pipes.
class Child : public kor_test::RunningChild {
  public:
    explicit Child(const std::vector<std::string>& args) : RunningChild(kNetdemo, args) {}
    // A failed write marks the test as failed but lets it go on, so the later checks can still
    // show the child's status and error text.
    void Write(const std::string& text) {
        if (!RunningChild::Write(text)) ADD_FAILURE() << "write to the child failed";
    }
};

// A dump holds one JSON document a line, so its last non-empty line is the final state. A missing
// or empty file gives an empty string, which ParseFile then reports as a parse error.
std::string LastLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// Reads a stats file whole, or with lastLine the final record of a dump. A parse error is recorded
// as a failure but the document is still returned. Parse copies the strings it keeps, so the
// document does not depend on the local text.
rapidjson::Document ParseFile(const fs::path& p, bool lastLine = false) {
    std::string text;
    if (lastLine) {
        text = LastLine(p);
    } else {
        std::ifstream in(p);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << p;
    return d;
}

// Adds up the reliable and unreliable bytes of transform messages over all connections of a stats
// file.
uint64_t TransformBytesReceived(const rapidjson::Document& stats) {
    uint64_t n = 0;
    for (const auto& c : stats["connections"].GetArray()) {
        const auto& by = c["received"]["by_type"];
        auto it = by.FindMember("Framework.PPTransformState");
        // A connection that got no such message may lack the entry and adds nothing. FindMember is
        // used because rapidjson's operator[] asserts on a missing name.
        if (it == by.MemberEnd()) continue;
        n += it->value["reliable"]["bytes"].GetUint64() + it->value["unreliable"]["bytes"].GetUint64();
    }
    return n;
}

class NetdemoProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("netdemo_test_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(NetdemoProcess, ServerAndClientsConvergeAtRestAndAFarClientGetsFarFewerBytes) {
    // Movement stops after 1.5 of the 8 seconds, which leaves the clients several seconds at rest
    // to catch up in spite of loss and delay. The final dumps are written at different moments, so
    // they can agree only because nothing moves any more.
    Child server({"server",
                  "--bind",
                  "127.0.0.1:0",
                  "--objects",
                  "30",
                  "--motion",
                  "wander",
                  "--seed",
                  "3",
                  "--move-seconds",
                  "1.5",
                  "--seconds",
                  "8",
                  "--loss",
                  "0.2",
                  "--latency",
                  "10",
                  "--jitter",
                  "10",
                  "--dump",
                  P("server.jsonl"),
                  "--stats",
                  P("server.json"),
                  "--log-file",
                  P("server.log")});
    std::string line = server.WaitForLine("netdemo: listening on ");
    ASSERT_FALSE(line.empty()) << server.err;
    std::string addr = line.substr(std::string("netdemo: listening on ").size());
    Child near({"client", "--connect", addr, "--player-pos", "0,0,0", "--seconds", "6", "--dump",
                P("near.jsonl"), "--stats", P("near.json")});
    Child far({"client", "--connect", addr, "--player-pos", "2000,0,0", "--seconds", "6", "--dump",
               P("far.jsonl"), "--stats", P("far.json")});
    // The clients run for 6 seconds and the server for 8, so the server outlives them and they are
    // waited for first.
    EXPECT_EQ(near.Wait(), 0) << near.err;
    EXPECT_EQ(far.Wait(), 0) << far.err;
    EXPECT_EQ(server.Wait(), 0) << server.err;

    auto truth = ParseFile(dir / "server.jsonl", true);
    ASSERT_EQ(truth["objects"].Size(), 30u);
    for (const char* name : {"near.jsonl", "far.jsonl"}) {
        SCOPED_TRACE(name);
        auto seen = ParseFile(dir / name, true);
        ASSERT_EQ(seen["objects"].Size(), 30u);
        for (rapidjson::SizeType i = 0; i < 30; ++i) {
            const auto& a = truth["objects"][i];
            const auto& b = seen["objects"][i];
            // Objects are paired by their place in the dumps, so equal ids confirm that the
            // positions compared belong to the same object.
            EXPECT_EQ(a["id"].GetUint(), b["id"].GetUint());
            // Within the send thresholds (0.05 units, 0.1 degree) plus the quantisation steps.
            for (rapidjson::SizeType k = 0; k < 3; ++k)
                EXPECT_NEAR(a["pos"][k].GetDouble(), b["pos"][k].GetDouble(), 0.065) << i;
            // Angles wrap at 360: 359.95 against 0.02 differs by 359.93 on paper, and the smaller
            // of 359.93 and 360 - 359.93 gives the true 0.07.
            double d = std::fabs(a["euler"][1].GetDouble() - b["euler"][1].GetDouble());
            EXPECT_LT(std::min(d, 360 - d), 0.15) << i;
            EXPECT_STREQ(b["anim"][0].GetString(), "Idle");
            EXPECT_STREQ(b["anim"][1].GetString(), "Empty");
        }
    }
    auto nearStats = ParseFile(dir / "near.json");
    auto farStats = ParseFile(dir / "far.json");
    uint64_t nearBytes = TransformBytesReceived(nearStats), farBytes = TransformBytesReceived(farStats);
    EXPECT_GT(nearBytes, 0u);
    // Both clients ended with the same objects, so the saving must lie in how much was sent on the
    // way: the far client has to stay below a quarter of the near one's bytes.
    EXPECT_LT(farBytes * 4, nearBytes) << farBytes << " vs " << nearBytes;
    auto serverStats = ParseFile(dir / "server.json");
    EXPECT_EQ(serverStats["connections"].Size(), 2u);
}

// With the grid policy a client spawns exactly the objects in the cells around its player (its dump lists
// them), and a client far from all of them only its own player.
TEST_F(NetdemoProcess, WithTheGridPolicyAClientSpawnsOnlyWhatIsNearItsPlayer) {
    // A view of 10 with cells of 5 reaches two cells to each side of the player's own, which is
    // the 2 in the comparison below.
    Child server({"server", "--bind", "127.0.0.1:0", "--objects", "40", "--interest", "grid", "--view", "10",
                  "--cell", "5", "--seconds", "6", "--dump", P("server.jsonl")});
    std::string line = server.WaitForLine("netdemo: listening on ");
    ASSERT_FALSE(line.empty()) << server.err;
    std::string addr = line.substr(std::string("netdemo: listening on ").size());
    Child near({"client", "--connect", addr, "--player-pos", "-29,0,1", "--seconds", "4", "--dump",
                P("near.jsonl")});
    Child far({"client", "--connect", addr, "--player-pos", "2000,0,0", "--seconds", "4", "--dump",
               P("far.jsonl")});
    EXPECT_EQ(near.Wait(), 0) << near.err;
    EXPECT_EQ(far.Wait(), 0) << far.err;
    EXPECT_EQ(server.Wait(), 0) << server.err;

    auto truth = ParseFile(dir / "server.jsonl", true);
    ASSERT_EQ(truth["objects"].Size(), 40u);
    // Rounding down matters for negative positions: -29 / 5 is -5.8 and belongs to cell -6, while
    // a plain cast would give -5 and would also merge the two cells next to zero.
    auto cell = [](double v) { return static_cast<int>(std::floor(v / 5)); };
    std::vector<unsigned> expected;
    // The player at x -29, z 1 stands in cell (-6, 0). Cells -8 to -4 in x and -2 to 2 in z count
    // as near, so x runs from -40 to below -15 and z from -10 to below 15. Height plays no part.
    for (const auto& o : truth["objects"].GetArray())
        if (std::abs(cell(o["pos"][0].GetDouble()) - cell(-29)) <= 2 &&
            std::abs(cell(o["pos"][2].GetDouble()) - cell(1)) <= 2)
            expected.push_back(o["id"].GetUint());
    // If no object or all 40 were near, the comparison would not show that the grid selects
    // anything, so the layout is checked first.
    ASSERT_FALSE(expected.empty());
    ASSERT_LT(expected.size(), 40u);
    auto nearSeen = ParseFile(dir / "near.jsonl", true);
    std::vector<unsigned> seen;
    for (const auto& o : nearSeen["objects"].GetArray()) seen.push_back(o["id"].GetUint());
    // The vectors are compared in order, so the client has to list its objects in the same order
    // as the server.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(nearSeen["spawned"].Size(), expected.size() + 1);  // and its player
    auto farSeen = ParseFile(dir / "far.jsonl", true);
    // The player is counted under "spawned" but not under "objects", hence none of the one and one
    // of the other for the far client.
    EXPECT_EQ(farSeen["objects"].Size(), 0u);
    EXPECT_EQ(farSeen["spawned"].Size(), 1u);
}

TEST_F(NetdemoProcess, WireEncodeAndDecodeRoundTripAndReportBadLines) {
    Child enc({"wire", "encode"});
    enc.Write(
        "{\"id\":7,\"index\":4660,\"mask\":261,\"pos\":[1.5,0,-2],\"angle\":[0,0,0],\"scale\":[0,0,-3]}\n"
        "\n"
        "{\"id\":1,\"index\":2,\"mask\":0}\n");
    EXPECT_EQ(enc.Wait(), 0) << enc.err;
    // The first body is little-endian: id 07000000, index 3412 (4660 is 0x1234), mask 0501 (261 is
    // 0x105), then only the fields whose bits are set: x 1.5 as 0000c03f, z -2 as 000000c0 and the
    // z scale -3 as the 16-bit fdff. Mask 0 leaves just the 8 header bytes, and the blank input
    // line yields no output.
    EXPECT_EQ(enc.out,
              "07000000341205010000c03f000000c0fdff\n010000000200"
              "0000\n");

    Child dec({"wire", "decode"});
    dec.Write("07000000341205010000c03f000000c0fdff\n");
    EXPECT_EQ(dec.Wait(), 0) << dec.err;
    // Fields that the mask leaves out come back as 0, so the text equals the encoder's input only
    // because those were 0 there too.
    EXPECT_EQ(
        dec.out,
        "{\"id\":7,\"index\":4660,\"mask\":261,\"pos\":[1.5,0,-2],\"angle\":[0,0,0],\"scale\":[0,0,-3]}\n");

    Child bad({"wire", "decode"});
    // The second line holds 7 bytes, one short of the 8-byte header, and the third is not hex.
    // Both are reported by number, the good first line is still decoded, and the status is 2.
    bad.Write("0100000002000000\n07000000341205\nzz\n");
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("line 3"), std::string::npos) << bad.err;
    EXPECT_NE(bad.out.find("{\"id\":1,\"index\":2,\"mask\":0,"), std::string::npos) << bad.out;

    Child badEnc({"wire", "encode"});
    // The index takes 16 bits on the wire, so 70000 lies above the largest value, 65535.
    badEnc.Write("{\"id\":1,\"index\":70000,\"mask\":0}\n");
    EXPECT_EQ(badEnc.Wait(), 2);
    EXPECT_NE(badEnc.err.find("line 1"), std::string::npos);
}

TEST_F(NetdemoProcess, WireRefusesDeepNestingAndValuesThatAreNotFinite) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        const char* error;
    };
    // The largest float is about 3.4e38, so 1e39 does not fit. The two hex bodies have mask 1, a
    // single x value: 0000c07f is the float 0x7FC00000, a NaN, and 0000807f is 0x7F800000,
    // infinity.
    const std::vector<Case> cases = {
        {"a line nested 300,000 deep",
         {"wire", "encode"},
         std::string(300000, '[') + std::string(300000, ']') + "\n",
         "nested deeper than 256 levels"},
        {"a position a float cannot hold",
         {"wire", "encode"},
         "{\"id\":1,\"index\":2,\"mask\":1,\"pos\":[1e39,0,0]}\n",
         "a float cannot hold"},
        {"a NaN position", {"wire", "decode"}, "07000000341201000000c07f\n", "not a finite number"},
        {"an infinite position", {"wire", "decode"}, "07000000341201000000807f\n", "not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(c.args);
        child.Write(c.input);
        EXPECT_EQ(child.Wait(), 2) << child.err;
        EXPECT_NE(child.err.find("line 1: "), std::string::npos) << child.err;
        EXPECT_NE(child.err.find(c.error), std::string::npos) << child.err;
        // A refused line must leave nothing on standard output, not even a part of its result.
        EXPECT_EQ(child.out, "");
    }
}

TEST_F(NetdemoProcess, AClientThatNeverConnectsAndBadSecretFilesExitWithOne) {
    // A port where nothing answers: a socket of ours that never reads.
    const kor_test::LoopbackUdp quiet;
    const std::string port = std::to_string(quiet.port());
    const std::string folder = ::testing::TempDir();
    // A secret file matters only to a token login, so the rows with --secret-file get these
    // arguments and the first row goes without.
    const std::vector<std::string> token = {"--auth", "token",    "--mg-id", "m",     "--round-id",
                                            "r",      "--app-id", "a",       "--uid", "u"};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        const char* error;
    };
    // /dev/zero never ends, so the reader has to stop at its limit; reading to the end of the file
    // first would hang until the wait runs out.
    const std::vector<Case> cases = {
        {"never connected", {"--seconds", "1"}, "never connected to 127.0.0.1:"},
        {"a folder as the secret file", {"--secret-file", folder}, "is a folder"},
        {"a secret file without end", {"--secret-file", "/dev/zero"}, "is larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"client", "--connect", "127.0.0.1:" + port};
        if (c.extra[0] == "--secret-file") args.insert(args.end(), token.begin(), token.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Child child(args);
        EXPECT_EQ(child.Wait(15), 1) << child.err;
        EXPECT_NE(child.err.find(c.error), std::string::npos) << child.err;
    }
}

// On a fixed step every frame advances engine time by exactly the step: each dump line's time is its frame
// times the step, whatever the frames took (back to back here, with ENet on the wall clock).
TEST_F(NetdemoProcess, AFixedStepAdvancesEngineTimeByTheStepEachFrame) {
    const fs::path dump = dir / "fixed.jsonl";
    // With 20 seconds of engine time and a dump every 0.5, about 20 / 0.5 = 40 lines are due,
    // which is the lower bound checked at the end.
    Child host({"host", "--bind", "127.0.0.1:0", "--objects", "3", "--motion", "wander", "--fixed-step",
                "1/50", "--fast", "--seconds", "20", "--dump", dump.string(), "--dump-interval", "0.5"});
    ASSERT_EQ(host.Wait(), 0) << host.err;
    std::ifstream in(dump);
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        ASSERT_TRUE(d.IsObject()) << line;
        // At 1/50 a step, frame 25 has to carry the time 0.5.
        EXPECT_NEAR(d["t"].GetDouble(), d["frame"].GetInt64() / 50.0, 1e-6) << line;
        ++lines;
    }
    EXPECT_GE(lines, 40);
    Child bad({"host", "--fixed-step", "0"});
    EXPECT_NE(bad.Wait(), 0);
}

TEST_F(NetdemoProcess, TransportFailuresExitWithOneAndBadArgumentsFail) {
    Child first({"server", "--bind", "127.0.0.1:0", "--seconds", "20"});
    std::string line = first.WaitForLine("netdemo: listening on ");
    ASSERT_FALSE(line.empty()) << first.err;
    std::string addr = line.substr(std::string("netdemo: listening on ").size());
    // The first server still holds the address, so the second cannot bind it and must exit with 1
    // rather than run out its 5 seconds.
    Child second({"server", "--bind", addr, "--seconds", "5"});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.err.find("cannot listen on " + addr), std::string::npos) << second.err;

    // A client to a port where nothing listens: it says it could not connect, within its connect time-out
    // (ENet's peer time-out would take 30 s), and fails.
    first.Wait(0.1);
    Child lost({"client", "--connect", addr, "--connect-timeout", "500", "--seconds", "20"});
    // Waiting 15 seconds is less than the client's own 20, so a client that ignores its connect
    // time-out of 500 does not pass.
    EXPECT_EQ(lost.Wait(15), 1);
    EXPECT_NE(lost.err.find("netdemo: could not connect to " + addr), std::string::npos) << lost.err;
    // A connection that never came about must not be reported as one that was lost.
    EXPECT_EQ(lost.err.find("disconnected from the server"), std::string::npos) << lost.err;

    // In turn: an address without a port, an unknown motion, a position with two of its three
    // numbers, and no arguments at all.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"client", "--connect", "nohostport"},
          std::vector<std::string>{"server", "--motion", "sideways"},
          std::vector<std::string>{"client", "--player-pos", "1,2"}, std::vector<std::string>{}}) {
        Child c(args);
        EXPECT_NE(c.Wait(), 0);
        // The message may go to either stream; the check fails only if both are empty.
        EXPECT_FALSE(c.err.empty() && c.out.empty());
    }
}

TEST_F(NetdemoProcess, HashPrintsTheFunctionHashAndTheMessageIdOfEachName) {
    // FNV-1a over the name; the 16-bit id folds its halves (docs/net.md).
    auto fnv = [](const std::string& name) {
        // The 32-bit FNV-1a start value and prime; the product wraps modulo 2^32, as unsigned
        // arithmetic does. Reading the name as unsigned char keeps bytes from 0x80 up from being
        // sign-extended before the XOR.
        uint32_t h = 2166136261u;
        for (unsigned char c : name) h = (h ^ c) * 16777619u;
        return h;
    };
    Child c({"hash", "Tank::CmdFire", "net.ReadyMessage"});
    ASSERT_EQ(c.Wait(), 0) << c.err;
    for (const std::string& name : std::vector<std::string>{"Tank::CmdFire", "net.ReadyMessage"}) {
        const uint32_t h = fnv(name);
        // Folding XORs the upper and lower 16 bits: 0x12345678 would give 0x1234 ^ 0x5678 =
        // 0x444C.
        const unsigned id = (h >> 16) ^ (h & 0xFFFF);
        char expected[160];
        std::snprintf(expected, sizeof expected, "function hash %u (0x%08X)  message id %u (0x%04X)  %s\n", h,
                      h, id, id, name.c_str());
        EXPECT_NE(c.out.find(expected), std::string::npos) << c.out;
    }
    // A number written out by hand, so an error made alike in the tool and in the lambda above
    // would still show.
    EXPECT_NE(c.out.find("message id 32177 (0x7DB1)  net.ReadyMessage"), std::string::npos) << c.out;
    Child none({"hash"});
    EXPECT_NE(none.Wait(), 0);
}

}  // namespace
