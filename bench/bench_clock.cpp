// The fixed-step clock against real time, both as processes of this build:
//  - netdemo sim with 8 clients and 100 moving objects for 60 simulated seconds (frames back to back); the
//    counter x_real_time is the simulated time over the wall time (target at least 50);
//  - mockapp running examples/demo.script with --fixed-step 1/60 --fast against the same script in real time
//    (the ratio printed at the end: fast run time / real-time run time).
// One iteration each: these are whole runs of seconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "BenchRatios.h"

extern char** environ;

namespace {

const std::string kBuild = KOR_BUILD_DIR;
constexpr double kSimSeconds = 60;

// Runs the program with its output discarded; its exit status.
int RunQuietly(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program once per iteration; the wall seconds of the last run.
double Run(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = RunQuietly(program, args);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (status != 0) state.SkipWithError(("exit status " + std::to_string(status)).c_str());
    }
    return seconds;
}

void BM_NetdemoSim_8Clients100Objects60s(benchmark::State& state) {
    const double seconds = Run(state, kBuild + "/apps/netdemo/netdemo",
                               {"sim", "--seed", "1", "--clients", "8", "--objects", "100", "--motion",
                                "wander", "--move-seconds", "50", "--loss", "0.05", "--latency", "50",
                                "--jitter", "20", "--seconds", std::to_string(kSimSeconds)});
    if (seconds > 0) state.counters["x_real_time"] = kSimSeconds / seconds;
}

std::vector<std::string> Demo(std::vector<std::string> clock) {
    std::vector<std::string> args = {
        "--data-path", kBuild + "/data", "--script", std::string(KOR_SOURCE_DIR) + "/examples/demo.script",
        "--summary",   "--max-seconds",  "300"};
    args.insert(args.end(), clock.begin(), clock.end());
    return args;
}

void BM_MockappDemo_FixedStepFast(benchmark::State& state) {
    Run(state, kBuild + "/apps/mockapp/mockapp", Demo({"--fixed-step", "1/60", "--fast"}));
}

void BM_MockappDemo_RealTime(benchmark::State& state) {
    Run(state, kBuild + "/apps/mockapp/mockapp", Demo({}));
}

BENCHMARK(BM_NetdemoSim_8Clients100Objects60s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MockappDemo_FixedStepFast)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MockappDemo_RealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_MockappDemo_FixedStepFast/iterations:1/manual_time",
                              "BM_MockappDemo_RealTime/iterations:1/manual_time", "well below 1"}});
}
