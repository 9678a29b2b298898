// A benchmark main that also prints side-by-side ratios: for each (subject, baseline) pair of benchmark
// names, the subject's time per iteration divided by the baseline's, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& times() const { return seconds_; }

  private:
    std::map<std::string, double> seconds_;
};

struct Pair {
    std::string subject, baseline, target;  // target: a human-readable goal, e.g. "<= 1.5"
};

inline int Main(int argc, char** argv, const std::vector<Pair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios (subject time / baseline time, same run):\n");
    // A run with --benchmark_repetitions reports each benchmark's median under the name with "_median".
    auto find = [&](const std::string& name) {
        auto it = reporter.times().find(name);
        return it != reporter.times().end() ? it : reporter.times().find(name + "_median");
    };
    for (const Pair& p : pairs) {
        auto s = find(p.subject);
        auto b = find(p.baseline);
        if (s == reporter.times().end() || b == reporter.times().end() || b->second <= 0) continue;
        std::printf("  %-50s / %-40s = %6.3f   (target %s)\n", s->first.c_str(), b->first.c_str(),
                    s->second / b->second, p.target.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio
