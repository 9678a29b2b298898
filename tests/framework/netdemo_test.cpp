// netdemo as separate processes on 127.0.0.1: token and user-id logins, the device id across two runs,
// discovery, and no secret or token in anything the runs write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/TokenNetworkAuthenticator.h"
#include "tests/common/LoopbackUdp.h"
#include "tests/platform/net/DiscoveryAnswer.h"

// Runs the netdemo program as child processes and judges them by exit status and by the text they
// leave in a temporary directory. The fixture spawns each child with its streams redirected into
// that directory; a server's output is polled until it names the ports the system chose, and the
// tests hand those ports to client and discover runs. A run that is waited for has ended, so its
// files can be read at once, while servers stay alive until TearDown stops them. The last test
// reverses the roles and answers a discover run itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A full path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
const std::string kNetdemo = std::string(KOR_BUILD_DIR) + "/apps/netdemo/netdemo";

// A file that cannot be opened reads as an empty string, so a caller may poll for output before
// the child has created it.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class NetdemoProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, so whatever an earlier one left is removed before the directory
        // is made again.
        dir = fs::path(::testing::TempDir()) / ("kor-netdemo-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The wait after the signal both reaps the child and makes sure it no longer writes into
        // dir when the directory is removed below.
        for (pid_t pid : running) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // With an error code the removal reports a filesystem error there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts netdemo with the subcommand args[0] and the rest of args, its log in dir/<name>.log and its
    // output in dir/<name>.out and .err; the environment is this process's with XDG_DATA_HOME pointing into
    // dir (settings land there) and the given additions.
    pid_t Start(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
        // The log option goes right behind the subcommand, so args must hold at least that one
        // element. {"client", "--uid", "x"} becomes {"client", "--log-file", ".../good.log",
        // "--uid", "x"}, and the next insert puts the program path in front as argv[0].
        args.insert(args.begin() + 1, {"--log-file", (dir / (name + ".log")).string()});
        args.insert(args.begin(), kNetdemo);
        std::vector<std::string> envs;
        // A secret set in the tester's own shell must not reach a child: the run that expects to
        // fail for want of one depends on this. rfind with position 0 is a prefix test.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("KOR_SUPPLIER_SECRET=", 0) != 0) envs.push_back(*e);
        envs.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        for (auto& e : env) envs.push_back(e);
        // These arrays only point into the strings of args and envs, so neither vector may change
        // between here and the spawn. Both arrays must end with a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = (dir / (name + ".out")).string(), err = (dir / (name + ".err")).string();
        // The files are truncated on opening, so two runs within one test need different names or
        // the second wipes the output of the first.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Reads from standard input end at once, so a child cannot wait for the terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        // posix_spawn returns the error number itself instead of setting errno, hence the
        // comparison with 0.
        int rc = posix_spawn(&pid, kNetdemo.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << kNetdemo;
        return pid;
    }
    // Runs netdemo to its end (bounded by its own --seconds) and returns the exit status.
    int Run(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
        pid_t pid = Start(name, std::move(args), std::move(env));
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which no exit status can equal, since those lie
        // between 0 and 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts a server on ports of the system's choosing and waits for its "listening" and "discovery"
    // lines; returns {game port, discovery port}.
    std::pair<std::string, std::string> StartServer(const std::string& name, std::vector<std::string> args,
                                                    std::vector<std::string> env = {}) {
        // Port 0 lets the system pick free ports, so parallel runs do not collide. The time limit
        // ends a server even when the test process dies before TearDown.
        args.insert(args.begin(),
                    {"server", "--bind", "127.0.0.1:0", "--discovery-port", "0", "--seconds", "30"});
        // The pid is recorded before the wait, so a server that never prints its lines is still
        // stopped by TearDown.
        running.push_back(Start(name, std::move(args), std::move(env)));
        std::regex listening(
            "netdemo: listening on 127\\.0\\.0\\.1:([0-9]+)\\n"
            "netdemo: discovery on 127\\.0\\.0\\.1:([0-9]+)\\n");
        std::smatch m;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string out;
        while (std::chrono::steady_clock::now() < end) {
            out = Slurp(dir / (name + ".out"));
            // The matches are iterators into out, so they are turned into strings here, while out
            // is unchanged.
            if (std::regex_search(out, m, listening)) return {m[1], m[2]};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // ADD_FAILURE is used because the fatal form works only in functions returning void. The
        // caller goes on with port "0", and the output collected so far tells why.
        ADD_FAILURE() << "server did not start: " << out << Slurp(dir / (name + ".err"));
        return {"0", "0"};
    }

    fs::path dir;
    // Pids for TearDown to signal and reap. A child already waited for must not be listed, as its
    // number may belong to another process by then.
    std::vector<pid_t> running;
};

TEST_F(NetdemoProcess, TokenLoginsDiscoveryAndNoSecretInAnyFile) {
    const std::string secret = "supplier-secret-for-the-demo-7f3a";
    const std::vector<std::string> ids = {"--auth",     "token",   "--mg-id",  "mg-5",
                                          "--round-id", "round-9", "--app-id", "app-1"};
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts. The client's secret has no newline, so the good login also shows that
    // this one does not become part of the key.
    std::ofstream(dir / "secret.txt") << secret << "\n";
    auto server = ids;
    server.insert(server.end(), {"--secret-file", (dir / "secret.txt").string()});
    auto [port, discoveryPort] = StartServer("server", server);

    // Clients get the same ids as the server because the token is computed over them; the runs
    // below differ only in the secret.
    auto client = [&](const std::string& uid) {
        std::vector<std::string> a = {"client",    "--connect", "127.0.0.1:" + port,
                                      "--seconds", "10",        "--until-authenticated"};
        a.insert(a.end(), ids.begin(), ids.end());
        a.insert(a.end(), {"--uid", uid});
        return a;
    };
    EXPECT_EQ(Run("good", client("player-1"), {"KOR_SUPPLIER_SECRET=" + secret}), 0);
    EXPECT_NE(Slurp(dir / "good.out").find("netdemo: authenticated\n"), std::string::npos);
    EXPECT_EQ(Run("wrong", client("player-1"), {"KOR_SUPPLIER_SECRET=not-the-secret"}), 1);
    EXPECT_NE(Slurp(dir / "wrong.err").find("Authentication Response: Auth Failed"), std::string::npos);
    EXPECT_NE(Slurp(dir / "wrong.err").find("netdemo: authentication refused by the server"),
              std::string::npos);
    EXPECT_EQ(Slurp(dir / "wrong.out").find("netdemo: authenticated"), std::string::npos);
    // No secret is given and Start strips an inherited one, so the client cannot make a token.
    EXPECT_NE(Run("nosecret", client("player-1")), 0);

    EXPECT_EQ(Run("discover", {"discover", "--discovery-port", discoveryPort, "--seconds", "1"}), 0);
    // The address must carry the game port, although the query went to the discovery port. The id
    // may be negative.
    EXPECT_TRUE(
        std::regex_search(Slurp(dir / "discover.out"),
                          std::regex("server -?[0-9]+ 127\\.0\\.0\\.1 enet://127\\.0\\.0\\.1:" + port)))
        << Slurp(dir / "discover.out");

    // The hashed text is the three ids and the uid joined without separators. It must change along
    // with ids and the uid above, or the search would look for tokens that no run used and find
    // nothing.
    const std::vector<std::string> forbidden = {
        secret,
        TokenNetworkAuthenticator::CalcHMACSHA256Hash("mg-5round-9app-1player-1", secret),
        TokenNetworkAuthenticator::CalcHMACSHA256Hash("mg-5round-9app-1player-1", "not-the-secret"),
    };
    int files = 0;
    // The walk is recursive to take in the settings under data as well. Only secret.txt is left
    // out, since the test itself wrote the secret there.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename() == "secret.txt") continue;
        ++files;
        std::string text = Slurp(entry.path());
        for (const auto& f : forbidden)
            EXPECT_EQ(text.find(f), std::string::npos) << entry.path() << " holds a secret or token";
    }
    // Guards against a scan that passes because it found nothing to read: five runs leave ten .out
    // and .err files even before logs are counted.
    EXPECT_GE(files, 8);  // the logs and outputs of every run
}

// No --uid is given, so the id has to come from the client itself. Both runs share the data
// directory that Start sets, which is where the second can find the id of the first.
TEST_F(NetdemoProcess, DeviceIdIsKeptAcrossTwoRuns) {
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
    // 36 characters are the 32 hex digits of a GUID and its four hyphens.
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
TEST_F(NetdemoProcess, DiscoverPrintsSafeLinesAndBoundsTheList) {
    kor_test::LoopbackUdp holder;
    // Start is used instead of Run because the test has to answer while the child is still
    // running.
    pid_t pid = Start("discover", {"discover", "--discovery-port", std::to_string(holder.port()), "--seconds",
                                   "1.5", "--max-servers", "5"});
    int status = -1;
    bool answered = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        // Only the first query is answered; after that from stays empty, so the flood is sent
        // once.
        std::optional<sockaddr_in> from = answered ? std::nullopt : holder.Receive();
        if (from) {
            answered = true;
            // Fifty ids are ten times the limit of five. The ports run from 7001 to 7050, so a
            // line built from the answer's port fits the pattern below, while the URI's port 1
            // does not. The escape sequence would clear a terminal.
            for (int64_t id = 1; id <= 50; ++id)
                holder.SendTo(*from,
                              nettest::DiscoveryAnswer(id, "enet://127.0.0.1:1\nserver 99 forged \x1b[2J",
                                                       static_cast<uint16_t>(7000 + id)));
        }
        int st = 0;
        // WNOHANG returns 0 while the child runs, which lets the loop go on answering. Once the
        // pid comes back the child has ended and its output is complete.
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(answered);
    const std::string out = Slurp(dir / "discover.out");
    std::istringstream lines(out);
    int count = 0;
    // The whole line must match, so text after the port fails. A newline passed through from the
    // URI would show up as a line of its own, "server 99 forged ...", and fail as well.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(
            line, std::regex("server [0-9]+ 127\\.0\\.0\\.1 enet://127\\.0\\.0\\.1:70[0-9]+")))
            << line;
    // The lower bound is loose because UDP may lose datagrams; the upper one is the --max-servers
    // value.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 5);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find("forged"), std::string::npos);
}

}  // namespace
