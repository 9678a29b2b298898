/*
 * Checks the parsing of a fixed frame step and then runs the engine with one. Each run resets the
 * engine, records frame deltas, physics updates and the end of a timed wait, and is done twice so
 * the two results can be compared.
 */
#include <cmath>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "platform/engine/FrameClock.h"
#include "platform/engine/Routine.h"

using namespace eng;

namespace {

TEST(FrameClockParse, ReadsSecondsAndFractions) {
    struct Case {
        const char* text;
        bool ok;
        double seconds;
    };
    const Case cases[] = {
        {"1/60", true, 1.0 / 60}, {"0.016667", true, 0.016667},
        {"0.5", true, 0.5},       {"2/1", true, 2},
        {"0", false, 0},          {"-1/60", false, 0},
        {"1/0", false, 0},        {"", false, 0},
        {"1/", false, 0},         {"abc", false, 0},
        {"60", false, 0},         {"0.01x", false, 0},
        {"nan", false, 0},        {"1e-3", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at -7, a value no accepted text produces, so a refused text that still wrote to
        // the output would be noticed.
        double seconds = -7;
        EXPECT_EQ(ParseFixedStep(c.text, seconds), c.ok) << c.text;
        const double expected = c.ok ? c.seconds : -7;  // a refused text leaves the value untouched
        EXPECT_DOUBLE_EQ(seconds, expected) << c.text;
    }
    EXPECT_EQ(FrameClock{}.Describe(), "real");
    EXPECT_EQ((FrameClock{0.25, true}.Describe()), "fixed 0.25");
}

class Host : public Component {
  public:
    void FixedUpdate() override { ++fixedUpdates; }
    int fixedUpdates = 0;
};

// Resumes after the wait and stores the frame number through the pointer, so the target has to
// live until the routine has finished or the engine is reset.
Routine WaitThenNote(double seconds, long* frame) {
    co_await WaitForSeconds{seconds};
    *frame = Time::frameCount();
}

class FixedClockTest : public engtest::EngineTest {};

// Everything a game reads of time follows the step, not the wall clock: two runs take the same frames.
TEST_F(FixedClockTest, EveryFrameAdvancesTimeByExactlyTheStep) {
    struct Run {
        std::vector<double> deltas;
        long waited = 0;
        int fixedUpdates = 0;
        double time = 0;
    };
    auto once = [](const FrameClock& clock) {
        Engine::Reset();
        Run run;
        auto* host = GameObject::Create("Host")->AddComponent<Host>();
        host->StartCoroutine(WaitThenNote(0.75, &run.waited));
        // The hook holds run by reference; the reset before the return keeps it from being called
        // after run has left this scope.
        Engine::AddFrameHook([&] { run.deltas.push_back(Time::deltaTime()); });
        Engine::Run(
            60, [&] { return Time::frameCount() >= 120; }, clock);
        // Read before the reset below, after which the host pointer may no longer be used.
        run.fixedUpdates = host->fixedUpdates;
        run.time = Time::time();
        Engine::Reset();
        return run;
    };
    const FrameClock clock{1.0 / 60, true};
    Run a = once(clock);
    Run b = once(clock);
    ASSERT_EQ(a.deltas.size(), 120u);
    for (double d : a.deltas) EXPECT_EQ(d, 1.0 / 60);
    // Each delta is exactly the step, but adding 1/60 up 120 times rounds, so the total is
    // compared with a tolerance.
    EXPECT_NEAR(a.time, 2.0, 1e-9);
    EXPECT_EQ(a.fixedUpdates, 100);  // 2 s of 0.02 s physics steps
    EXPECT_GE(a.waited, 45);         // 0.75 s at 60 frames a second
    EXPECT_LE(a.waited, 46);
    EXPECT_EQ(a.waited, b.waited);
    EXPECT_EQ(a.deltas, b.deltas);
    EXPECT_EQ(a.fixedUpdates, b.fixedUpdates);
}

}  // namespace
