// netdemo as separate processes on 127.0.0.1: token and user-id logins, the device id across two runs,
// discovery, and no secret or token in anything the runs write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/TokenNetworkAuthenticator.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/LoopbackUdp.h"
#include "tests/common/Wait.h"
#include "tests/platform/net/DiscoveryAnswer.h"

namespace {

namespace fs = std::filesystem;

const std::string kNetdemo = std::string(KOR_BUILD_DIR) + "/apps/netdemo/netdemo";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class NetdemoLoginProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("kor-netdemo-login-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        for (auto& child : running) child->Stop();
        running.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts netdemo with the subcommand args[0] and the rest of args, its log in dir/<name>.log; the
    // environment is this process's without a supplier secret, with XDG_DATA_HOME pointing into dir (settings
    // land there) and the given additions.
    std::unique_ptr<kor_test::RunningChild> Start(const std::string& name, std::vector<std::string> args,
                                                  const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin() + 1, {"--log-file", (dir / (name + ".log")).string()});
        std::map<std::string, std::string> all = {{"KOR_SUPPLIER_SECRET", ""},  // empty is unset
                                                  {"XDG_DATA_HOME", (dir / "data").string()}};
        for (const auto& [k, v] : env) all[k] = v;
        auto child = std::make_unique<kor_test::RunningChild>(kNetdemo, args, "", all);
        EXPECT_GT(child->pid(), 0) << kNetdemo;
        return child;
    }
    // Writes what the child printed so far to dir/<name>.out and .err, where the check of everything the runs
    // wrote reads it with their logs.
    void Keep(const std::string& name, kor_test::RunningChild& child) {
        child.Drain();
        std::ofstream(dir / (name + ".out"), std::ios::binary) << child.out;
        std::ofstream(dir / (name + ".err"), std::ios::binary) << child.err;
    }
    // Runs netdemo to its end (bounded by its own --seconds) and returns the exit status; its output is kept.
    int Run(const std::string& name, std::vector<std::string> args,
            const std::map<std::string, std::string>& env = {}) {
        auto child = Start(name, std::move(args), env);
        const int status = child->Wait(60);
        Keep(name, *child);
        return status;
    }
    // Starts a server on ports of the system's choosing and waits for its "listening" and "discovery"
    // lines; returns {game port, discovery port}.
    std::pair<std::string, std::string> StartServer(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"server", "--bind", "127.0.0.1:0", "--discovery-port", "0", "--seconds", "30"});
        running.push_back(Start(name, std::move(args)));
        serverChild = running.back().get();
        const std::regex listening("netdemo: listening on 127\\.0\\.0\\.1:([0-9]+)");
        const std::regex discovery("netdemo: discovery on 127\\.0\\.0\\.1:([0-9]+)");
        std::smatch game, disc;
        const std::string first = serverChild->WaitForLine("netdemo: listening on ", 10);
        const std::string second = serverChild->WaitForLine("netdemo: discovery on ", 10);
        if (std::regex_match(first, game, listening) && std::regex_match(second, disc, discovery))
            return {game[1], disc[1]};
        ADD_FAILURE() << "server did not start: " << serverChild->out << serverChild->err;
        return {"0", "0"};
    }

    fs::path dir;
    std::vector<std::unique_ptr<kor_test::RunningChild>> running;
    kor_test::RunningChild* serverChild = nullptr;  // the last one StartServer started
};

TEST_F(NetdemoLoginProcess, TokenLoginsDiscoveryAndNoSecretInAnyFile) {
    const std::string secret = "supplier-secret-for-the-demo-7f3a";
    const std::vector<std::string> ids = {"--auth",     "token",   "--mg-id",  "mg-5",
                                          "--round-id", "round-9", "--app-id", "app-1"};
    std::ofstream(dir / "secret.txt") << secret << "\n";
    auto server = ids;
    server.insert(server.end(), {"--secret-file", (dir / "secret.txt").string()});
    // Named copies rather than structured bindings: the lambda below captures the port.
    const auto ports = StartServer("server", server);
    const std::string port = ports.first, discoveryPort = ports.second;

    auto client = [&](const std::string& uid) {
        std::vector<std::string> a = {"client",    "--connect", "127.0.0.1:" + port,
                                      "--seconds", "10",        "--until-authenticated"};
        a.insert(a.end(), ids.begin(), ids.end());
        a.insert(a.end(), {"--uid", uid});
        return a;
    };
    EXPECT_EQ(Run("good", client("player-1"), {{"KOR_SUPPLIER_SECRET", secret}}), 0);
    EXPECT_NE(Slurp(dir / "good.out").find("netdemo: authenticated\n"), std::string::npos);
    EXPECT_EQ(Run("wrong", client("player-1"), {{"KOR_SUPPLIER_SECRET", "not-the-secret"}}), 1);
    EXPECT_NE(Slurp(dir / "wrong.err").find("Authentication Response: Auth Failed"), std::string::npos);
    EXPECT_NE(Slurp(dir / "wrong.err").find("netdemo: authentication refused by the server"),
              std::string::npos);
    EXPECT_EQ(Slurp(dir / "wrong.out").find("netdemo: authenticated"), std::string::npos);
    EXPECT_NE(Run("nosecret", client("player-1")), 0);

    EXPECT_EQ(Run("discover", {"discover", "--discovery-port", discoveryPort, "--seconds", "1"}), 0);
    EXPECT_TRUE(
        std::regex_search(Slurp(dir / "discover.out"),
                          std::regex("server -?[0-9]+ 127\\.0\\.0\\.1 enet://127\\.0\\.0\\.1:" + port)))
        << Slurp(dir / "discover.out");

    const std::vector<std::string> forbidden = {
        secret,
        TokenNetworkAuthenticator::CalcHMACSHA256Hash("mg-5round-9app-1player-1", secret),
        TokenNetworkAuthenticator::CalcHMACSHA256Hash("mg-5round-9app-1player-1", "not-the-secret"),
    };
    Keep("server", *serverChild);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "secret.txt") continue;
        ++files;
        std::string text = Slurp(entry.path());
        for (const auto& f : forbidden)
            EXPECT_EQ(text.find(f), std::string::npos) << entry.path() << " holds a secret or token";
    }
    EXPECT_GE(files, 8);  // the logs and outputs of every run
}

TEST_F(NetdemoLoginProcess, DeviceIdIsKeptAcrossTwoRuns) {
    auto [port, discoveryPort] = StartServer("server", {"--auth", "uid"});
    const std::vector<std::string> client = {"client", "--connect", "127.0.0.1:" + port, "--auth", "uid"};
    // The first run ends on admission; the second, without that flag, runs out its time and still ends well.
    auto first = client, second = client;
    first.insert(first.end(), {"--until-authenticated", "--seconds", "10"});
    second.insert(second.end(), {"--seconds", "2"});
    ASSERT_EQ(Run("first", first), 0);
    ASSERT_EQ(Run("second", second), 0);
    for (const char* run : {"first.out", "second.out"})
        EXPECT_NE(Slurp(dir / run).find("netdemo: authenticated\n"), std::string::npos) << run;
    std::regex admitted("admitted as ([0-9a-f-]{36})");
    std::string log = Slurp(dir / "server.log");
    std::vector<std::string> uids;
    for (std::sregex_iterator it(log.begin(), log.end(), admitted), end; it != end; ++it)
        uids.push_back((*it)[1]);
    // Each login is accepted twice (before and after the answer) and logged once.
    ASSERT_EQ(uids.size(), 2u) << log;
    EXPECT_EQ(uids[0], uids[1]);
}

// The holder of the discovery port answers with a URI that would forge a line and reach the terminal, then
// with a flood of new ids: each server is one line, built from the address, at most --max-servers of them.
TEST_F(NetdemoLoginProcess, DiscoverPrintsSafeLinesAndBoundsTheList) {
    kor_test::LoopbackUdp holder;
    auto discover = Start("discover", {"discover", "--discovery-port", std::to_string(holder.port()),
                                       "--seconds", "1.5", "--max-servers", "5"});
    bool answered = false;
    const bool ended = kor_test::WaitUntil(
        [&] { return !discover->Running(); },
        [&] {
            std::optional<sockaddr_in> from = answered ? std::nullopt : holder.Receive();
            if (!from) return;
            answered = true;
            for (int64_t id = 1; id <= 50; ++id)
                holder.SendTo(*from,
                              nettest::DiscoveryAnswer(id, "enet://127.0.0.1:1\nserver 99 forged \x1b[2J",
                                                       static_cast<uint16_t>(7000 + id)));
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(ended);
    ASSERT_EQ(discover->Wait(), 0);
    ASSERT_TRUE(answered);
    const std::string& out = discover->out;
    std::istringstream lines(out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(
            line, std::regex("server [0-9]+ 127\\.0\\.0\\.1 enet://127\\.0\\.0\\.1:70[0-9]+")))
            << line;
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 5);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find("forged"), std::string::npos);
}

}  // namespace
