// Costs of the hot-fix runtime host: calls by name against cached method handles, delegate calls, the
// memory kept per domain create/load/dispose cycle (reported as the counter rss_kb_per_cycle), and the
// contained check (metadata and verifier) of the largest sample against that sample's load.
// Needs the test assemblies of a build with tests enabled (hotfix/tests/HotfixTests.dll).
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/Runtime.h"

namespace {

// Two benchmarks time the same static call with and without the method lookup, and a third builds
// and drops a whole domain per iteration. Each gets its domain from Loaded, which feeds it
// assembly bytes that are read from disk once and then shared. A file that cannot be opened reads
// as an empty vector, which is how a missing test assembly is noticed.
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& Sdk() {
    static const auto bytes = Read(std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll");
    return bytes;
}
const std::vector<uint8_t>& Game() {
    static const auto bytes = Read(std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixTests.dll");
    return bytes;
}

// Returns null after marking the run as skipped, so callers that have not checked Game()
// themselves must test the result before use.
std::unique_ptr<hotfix::AppDomain> Loaded(benchmark::State& state) {
    if (Game().empty()) {
        state.SkipWithError("HotfixTests.dll not built (configure with KOR_TESTS=ON)");
        return nullptr;
    }
    auto domain = std::make_unique<hotfix::AppDomain>();
    domain->LoadAssembly(Sdk());
    domain->LoadAssembly(Game());
    return domain;
}

// The kernel's line looks like "VmRSS:    5124 kB"; substr(6) drops the label, and stol skips the
// blanks and stops at the unit, giving 5124. Returns 0 if no such line is found.
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_InvokeByName(benchmark::State& state) {
    auto domain = Loaded(state);
    if (!domain) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(domain->InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{2}}));
}
BENCHMARK(BM_InvokeByName);

void BM_InvokeCachedMethod(benchmark::State& state) {
    auto domain = Loaded(state);
    if (!domain) return;
    // Resolved before the loop, so the timing covers the invoke but not the lookup.
    const hotfix::IMethod* add = domain->GetMethod("Game.Player", "Add", 2);
    for (auto _ : state) benchmark::DoNotOptimize(domain->Invoke(*add, nullptr, {int64_t{1}, int64_t{2}}));
}
BENCHMARK(BM_InvokeCachedMethod);

void BM_DomainCycle(benchmark::State& state) {
    if (Game().empty()) return state.SkipWithError("HotfixTests.dll not built");
    // Warm-up: each temporary domain dies at the end of its statement, so one-time allocations
    // land before the baseline is taken.
    for (int i = 0; i < 20; ++i) Loaded(state)->InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{2}});
    const long before = RssKb();
    int64_t cycles = 0;
    for (auto _ : state) {
        auto domain = Loaded(state);
        // Declared after the domain, so it is destroyed first.
        hotfix::Instance player = domain->Instantiate("Game.Player", {"p", int64_t{5}});
        benchmark::DoNotOptimize(domain->Invoke("Game.Player", "Hit", player, {int64_t{1}}));
        ++cycles;
    }
    // The cast keeps fractions: 450 kB over 300 cycles gives 1.5, not 1.
    state.counters["rss_kb_per_cycle"] = cycles > 0 ? static_cast<double>(RssKb() - before) / cycles : 0;
}
BENCHMARK(BM_DomainCycle)->Iterations(300)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& LargestSample() {
    static const auto bytes =
        Read(std::string(KOR_BUILD_DIR) + "/examples/csharp/HotFix_Project/HotFix_Project.dll");
    return bytes;
}

// A fresh domain with the SDK and the sample loaded, as a game load does; with `checked`, the contained
// check as the launcher runs it (metadata before the load, the verifier after).
void LoadSample(benchmark::State& state, bool checked) {
    if (LargestSample().empty()) return state.SkipWithError("HotFix_Project.dll not built");
    for (auto _ : state) {
        if (checked) benchmark::DoNotOptimize(hotfix::ContainedGameViolations(LargestSample()));
        hotfix::AppDomain domain;
        domain.LoadAssembly(Sdk());
        hotfix::LoadedAssembly game = domain.LoadAssembly(LargestSample());
        if (checked) benchmark::DoNotOptimize(hotfix::UnverifiableCode(domain, game));
    }
}
void BM_LoadLargestSample(benchmark::State& state) {
    LoadSample(state, false);
}
BENCHMARK(BM_LoadLargestSample)->Unit(benchmark::kMillisecond);
void BM_LoadLargestSample_Checked(benchmark::State& state) {
    LoadSample(state, true);
}
BENCHMARK(BM_LoadLargestSample_Checked)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    hotfix::Runtime::EnsureStarted();
    return benchratio::Main(argc, argv,
                            {{"BM_InvokeCachedMethod", "BM_InvokeByName", "<= 1.0"},
                             {"BM_LoadLargestSample_Checked", "BM_LoadLargestSample", "<= 1.3"}});
}
