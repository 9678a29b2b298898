// netdemo sim as a process: one seed is one run (byte-identical dump and stats), a broken invariant is named
// with its frame, and a property test drives 200 seeds over loss, latency, jitter, late joiners, disconnects
// and long rests, printing a failing seed with the command that reproduces it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
const std::string kNetdemo = std::string(KOR_BUILD_DIR) + "/apps/netdemo/netdemo";

// The cases where an object's index runs more than 32767 checks ahead of what a client last accepted (a late
// joiner whose objects were checked that often before it came; a rest longer than that). The transform's
// receiving side dropped such states before its index rule was fixed (seeds 7, 17, 47, 57, 127, 137, 167 and
// 177 broke "converged"); false leaves them out.
constexpr bool kIndexFarAheadCases = true;

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error
};

Outcome RunSim(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"sim"};
    all.insert(all.end(), args.begin(), args.end());
    kor_test::SpawnedChild child = kor_test::Spawn(kNetdemo, all, "", {}, true);
    Outcome o;
    if (child.pid < 0) return o;
    close(child.in);
    char buf[4096];
    for (ssize_t n; (n = read(child.out, buf, sizeof buf)) > 0;) o.output.append(buf, static_cast<size_t>(n));
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Command(const std::vector<std::string>& args) {
    std::string line = kNetdemo + " sim";
    for (const std::string& a : args) line += " " + a;
    return line;
}

class NetSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("netsim_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(NetSimTest, OneSeedIsOneRun) {
    const std::vector<std::string> scenario = {"--clients",     "3",  "--objects",  "12", "--loss",    "0.2",
                                               "--latency",     "80", "--jitter",   "40", "--seconds", "12",
                                               "--disconnects", "1",  "--leave-at", "2"};
    auto run = [&](const std::string& seed, const std::string& name) {
        std::vector<std::string> args = {"--seed",  seed,
                                         "--dump",  (dir / (name + ".jsonl")).string(),
                                         "--stats", (dir / (name + ".json")).string()};
        args.insert(args.end(), scenario.begin(), scenario.end());
        Outcome o = RunSim(args);
        EXPECT_EQ(o.status, 0) << o.output;
        return std::make_pair(ReadFile(dir / (name + ".jsonl")), ReadFile(dir / (name + ".json")));
    };
    const auto a = run("7", "a"), b = run("7", "b"), c = run("8", "c");
    ASSERT_GT(a.first.size(), 1000u);
    ASSERT_GT(a.second.size(), 100u);
    EXPECT_EQ(a.first, b.first) << "the same seed, the same dump";
    EXPECT_EQ(a.second, b.second) << "the same seed, the same stats";
    EXPECT_NE(a.first, c.first) << "another seed, another run";
    EXPECT_NE(a.second.find("\"dropped\":"), std::string::npos) << a.second;
}

TEST_F(NetSimTest, ABrokenInvariantIsNamedWithItsFrame) {
    // Numbered messages stop 2 s before the end; 2.5 s of latency keeps the last ones on their way.
    Outcome o =
        RunSim({"--seed", "3", "--clients", "2", "--objects", "2", "--latency", "2500", "--seconds", "14"});
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("netdemo sim: invariant reliable-all broken at frame 840: client 0 got 77 of the "
                            "server's 83 numbered messages"),
              std::string::npos)
        << o.output;
    // Bad arguments.
    EXPECT_NE(RunSim({"--clients", "1", "--late-joiners", "2"}).status, 0);
    EXPECT_NE(RunSim({"--fixed-step", "0"}).status, 0);
    EXPECT_NE(RunSim({"--loss", "2"}).status, 0);
}

// One scenario a seed: loss 0-30 %, latency 0-200 ms, jitter 0-100 ms, 1-4 clients, 1-6 objects, any motion;
// every tenth seed has a late joiner, every tenth (others) a client that leaves and comes back; a few have a
// rest of more than 40,000 checks, or a late joiner whose objects were checked more than 32,767 times.
std::vector<std::string> Scenario(uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) {
        return static_cast<int>(lo + static_cast<int>(rng() % (hi - lo + 1)));
    };
    const char* motions[] = {"wander", "movey", "static", "wander"};
    const int clients = pick(1, 4);
    std::vector<std::string> args = {
        "--seed",    std::to_string(seed),         "--clients", std::to_string(clients),
        "--objects", std::to_string(pick(1, 6)),   "--loss",    std::to_string(pick(0, 30) / 100.0),
        "--latency", std::to_string(pick(0, 200)), "--jitter",  std::to_string(pick(0, 100))};
    const int kind = static_cast<int>(seed % 40);
    if (kIndexFarAheadCases && kind == 7) {  // a rest of 42,000 checks, then motion again
        args.insert(args.end(), {"--motion", "wander", "--move-seconds", "2", "--rest-seconds", "700",
                                 "--seconds", "711"});
        return args;
    }
    if (kIndexFarAheadCases && kind == 17) {  // joins after 33,000 checks, while the objects move
        args.insert(args.end(), {"--motion", "wander", "--move-seconds", "560", "--late-joiners", "1",
                                 "--join-at", "550", "--seconds", "570"});
        return args;
    }
    args.insert(args.end(), {"--motion", motions[pick(0, 3)], "--move-seconds", std::to_string(pick(1, 4)),
                             "--seconds", std::to_string(pick(11, 16))});
    if (seed % 10 == 3)
        args.insert(args.end(), {"--late-joiners", "1", "--join-at", std::to_string(pick(1, 5))});
    if (seed % 10 == 6)
        args.insert(args.end(), {"--disconnects", "1", "--leave-at", std::to_string(pick(1, 4)),
                                 "--rejoin-after", std::to_string(pick(0, 2))});
    return args;
}

TEST(NetSimProperty, TwoHundredSeedsKeepEveryInvariant) {
    constexpr uint64_t kSeeds = 200;
    constexpr unsigned kParallel = 4;
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kParallel; ++w) {
        workers.emplace_back([&, w] {
            for (uint64_t seed = 1 + w; seed <= kSeeds; seed += kParallel) {
                const std::vector<std::string> args = Scenario(seed);
                Outcome o = RunSim(args);
                if (o.status == 0) continue;
                std::lock_guard lock(mutex);
                failures.push_back("seed " + std::to_string(seed) + " (status " + std::to_string(o.status) +
                                   "), reproduce with: " + Command(args) + "\n" + o.output);
            }
        });
    }
    for (auto& t : workers) t.join();
    std::sort(failures.begin(), failures.end());
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kSeeds << " seeds broke an invariant";
}

}  // namespace
