/*
 * Turns the clock flags into the frame clock that the engine runs on and that trace files record.
 * AddClockOptions registers and checks the flags, ApplyClockOptions must follow parsing, and
 * RunSeconds then reads the clock set on the engine.
 */
#include "MockAppClock.h"

#include <cmath>
#include <cstdio>

#include "mockapp/MockAppTrace.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Time.h"

namespace mockapp {

eng::FrameClock ClockOptions::clock() const {
    eng::FrameClock c;
    // The parse result is not looked at, because the option's validator has already turned away
    // text that does not parse.
    if (given()) eng::ParseFixedStep(fixedStep, c.step);
    c.fast = fast;
    return c;
}

void AddClockOptions(CLI::App& app, ClockOptions& options) {
    app.add_option("--fixed-step", options.fixedStep,
                   "every frame advances engine time by exactly S seconds (\"1/60\" or \"0.016667\"), "
                   "whatever the wall clock; frames are paced one every S")
        ->check(CLI::Validator(
            [](std::string& s) {
                double seconds = 0;
                return eng::ParseFixedStep(s, seconds)
                           ? std::string()
                           : "expected seconds (0.016667) or a fraction (1/60) above 0 and at most 10, got " +
                                 s;
            },
            "S"));
    app.add_flag("--fast", options.fast,
                 "with a fixed step (or --replay): run the frames back to back, without pacing");
}

bool ApplyClockOptions(const ClockOptions& options, bool replay, int fps) {
    if (options.fast && !options.given() && !replay) {
        std::fprintf(stderr, "mockapp: --fast needs --fixed-step S (or --replay)\n");
        return false;
    }
    const eng::FrameClock clock = options.clock();
    eng::Engine::SetFrameClock(clock);
    // The recorded rate follows a fixed step rather than fps: 0.016667 gives 1 / 0.016667 =
    // 59.9988, which rounds to 60.
    Kor::MockApp::MockAppTrace::SetClock(
        {clock.fixed(), clock.step, clock.fixed() ? static_cast<int>(std::lround(1 / clock.step)) : fps});
    return true;
}

// start counts only in real time; at a step of 1/60, 600 frames are 10 seconds however fast they
// ran.
double RunSeconds(double start) {
    if (eng::Engine::frameClock().fixed()) return eng::Time::time();
    return eng::Time::realtimeSinceStartup() - start;
}

}  // namespace mockapp
