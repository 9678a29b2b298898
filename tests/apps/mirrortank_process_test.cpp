// The multiplayer sample through the mock host's panel: button 2 loads it (a host on 127.0.0.1, tanks with
// PPTransform and PPAnimator that move and play animations, a Lua class syncing a variable and calling each
// way), its destroy button stops the server and releases the port (the same port is bound again by a second
// load), and the next game loads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "MockAppProcess.h"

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

// A UDP port on 127.0.0.1 that was free a moment ago (bound, read back, closed).
uint16_t FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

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

}  // namespace
}  // namespace kor_test
