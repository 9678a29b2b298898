// A console reporter that keeps each benchmark's time per iteration (nanoseconds, real time when the
// benchmark uses it): the median of its repetitions when it has several, else its one run; and every
// repetition's time in the order they ran, for the spread of threaded benchmarks on a loaded machine.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchratio {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Names may carry suffixes such as "/real_time"; keep their first part.
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                single_[name] = run.GetAdjustedRealTime();
                each_[name].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times() const {
        std::map<std::string, double> out = single_;
        for (const auto& [name, time] : medians_) out[name] = time;
        return out;
    }

    // Every repetition's time, in the order they ran.
    const std::vector<double>& each(const std::string& name) { return each_[name]; }

  private:
    std::map<std::string, double> medians_, single_;
    std::map<std::string, std::vector<double>> each_;
};

}  // namespace benchratio
