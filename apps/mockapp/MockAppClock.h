// --fixed-step S and --fast: the clock of a run (platform/engine/FrameClock.h).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "platform/engine/FrameClock.h"

namespace mockapp {

struct ClockOptions {
    std::string fixedStep;  // as given: "1/60", "0.016667"; empty = real time
    bool fast = false;
    bool given() const { return !fixedStep.empty(); }
    eng::FrameClock clock() const;
};

void AddClockOptions(CLI::App& app, ClockOptions& options);
// Sets the engine's frame clock and the clock trace files record; false (with the reason on standard error)
// for --fast without a fixed step outside a replay.
bool ApplyClockOptions(const ClockOptions& options, bool replay, int fps);
// Seconds the run has lasted for --seconds: engine time on a fixed step (a fast run ends sooner), else wall
// time since start (Time::realtimeSinceStartup).
double RunSeconds(double start);

}  // namespace mockapp
