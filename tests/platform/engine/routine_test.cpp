/*
 * Runs coroutines on a component and steps the engine by hand, then compares what they recorded
 * with the frame or time at which they should have resumed. A routine runs to its first wait
 * inside StartCoroutine, and each Engine::Step then resumes those whose wait is over. Native
 * Routine functions and scripted IEnumerator objects go through the same calls, so both are
 * checked for order, nesting, stopping and errors. The traces live in the fixture or the test body
 * and are written through pointers, so they must outlive the routines that hold them.
 */
#include <stdexcept>

#include "EngineFixture.h"
#include "platform/engine/Routine.h"

using namespace eng;

namespace {

class Host : public Component {};

class RoutineTest : public engtest::EngineTest {
  protected:
    // The base SetUp has to run first, since the host is created in the engine it prepares. The
    // fixed step of 1.0 is longer than the frame steps used here.
    void SetUp() override {
        EngineTest::SetUp();
        Time::setFixedDeltaTime(1.0);
        host = GameObject::Create("Host")->AddComponent<Host>();
    }
    Host* host = nullptr;
    std::vector<std::string> trace;
};

// Records one entry per pass and a last one on finishing, so the trace size tells how often the
// routine has run. With n = 2 it needs two resumes after the start: "frame 0", "frame 1", "done
// 2".
Routine Frames(std::vector<std::string>* trace, int n) {
    for (int i = 0; i < n; ++i) {
        trace->push_back("frame " + std::to_string(Time::frameCount()));
        co_await NextFrame{};
    }
    trace->push_back("done " + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, NextFrameResumesOncePerFrameAfterUpdates) {
    Coroutine c = host->StartCoroutine(Frames(&trace, 2));
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 0"}));  // ran to its first wait at once
    EXPECT_TRUE(c.IsRunning());
    Engine::Step(0.1);
    Engine::Step(0.1);
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 0", "frame 1", "done 2"}));
    EXPECT_FALSE(c.IsRunning());
    // A finished routine leaves its handle non-empty: the bool conversion tells whether a start
    // was accepted, IsRunning whether the routine is still going.
    EXPECT_TRUE(static_cast<bool>(c));
}

Routine Timed(std::vector<double>* at, double seconds) {
    co_await WaitForSeconds{seconds};
    at->push_back(Time::time());
}

TEST_F(RoutineTest, WaitForSecondsUsesEngineTime) {
    struct Case {
        double wait, dt, resumedAt;
    };
    // A wait ends on the first frame whose time has reached it: 0.3 s in steps of 0.25 is not over
    // at 0.25 and resumes at 0.5. A wait of zero still costs one frame, hence 0.25 and not 0.
    for (const Case& c : {Case{1.0, 0.25, 1.0}, Case{0.3, 0.25, 0.5}, Case{0.0, 0.25, 0.25}}) {
        // Reset takes the clock back to zero for the next case and the old host with it, so the
        // host and the fixed step are set up again.
        Engine::Reset();
        Time::setFixedDeltaTime(1.0);
        host = GameObject::Create("Host")->AddComponent<Host>();
        std::vector<double> at;
        host->StartCoroutine(Timed(&at, c.wait));
        // Eight steps make 2 s, twice the longest wait, so a routine that resumed again would show
        // up as a second entry.
        for (int i = 0; i < 8; ++i) Engine::Step(c.dt);
        ASSERT_EQ(at.size(), 1u) << c.wait;
        EXPECT_DOUBLE_EQ(at[0], c.resumedAt) << c.wait;
    }
}

Routine Until(bool* flag, int* resumedFrame) {
    // The condition captures the pointer, not the value, so it sees the change the test makes to
    // its own variable between frames.
    co_await WaitUntil{[flag] { return *flag; }};
    *resumedFrame = static_cast<int>(Time::frameCount());
}

TEST_F(RoutineTest, WaitUntilResumesWhenConditionHolds) {
    bool flag = false;
    int resumed = -1;
    host->StartCoroutine(Until(&flag, &resumed));
    Engine::Step(0.1);
    Engine::Step(0.1);
    EXPECT_EQ(resumed, -1);
    // Frames 1 and 2 found the condition false. It is set before the third step, so the routine
    // resumes in frame 3.
    flag = true;
    Engine::Step(0.1);
    EXPECT_EQ(resumed, 3);
}

Routine Child(std::vector<std::string>* trace) {
    trace->push_back("child start");
    co_await NextFrame{};
    trace->push_back("child end");
}

Routine Parent(std::vector<std::string>* trace) {
    trace->push_back("parent start");
    co_await Child(trace);
    trace->push_back("parent resumed " + std::to_string(Time::frameCount()));
}

TEST_F(RoutineTest, NestedRoutineRunsAndParentResumesAfterIt) {
    host->StartCoroutine(Parent(&trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"parent start", "child start"}));
    // One step is enough for both: the child finishes in frame 1 and the parent goes on in that
    // same frame, without a frame lost at the hand-over.
    Engine::Step(0.1);
    EXPECT_EQ(trace,
              (std::vector<std::string>{"parent start", "child start", "child end", "parent resumed 1"}));
}

TEST_F(RoutineTest, StopOneStopAllAndDeathWithComponent) {
    std::vector<std::string> a, b, c;
    Coroutine ca = host->StartCoroutine(Frames(&a, 100));
    Coroutine cb = host->StartCoroutine(Frames(&b, 100));
    Engine::Step(0.1);
    host->StopCoroutine(ca);
    EXPECT_FALSE(ca.IsRunning());
    EXPECT_TRUE(cb.IsRunning());
    Engine::Step(0.1);
    // Routine a ran at the start and in the first step, then was stopped; b also ran in the second
    // step.
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 3u);
    host->StopCoroutine(Coroutine{});  // empty handle: nothing happens
    host->StopAllCoroutines();
    Engine::Step(0.1);
    EXPECT_EQ(b.size(), 3u);

    Coroutine cc = host->StartCoroutine(Frames(&c, 100));
    // The handle turns false once the component is gone, which the raw host pointer cannot show.
    Handle<Host> h = host;
    Destroy(host);
    Engine::Step(0.1);  // resumes in this frame, dies at its end
    Engine::Step(0.1);
    EXPECT_FALSE(h);
    EXPECT_FALSE(cc.IsRunning());
    // One entry from the start and one from the step in which Destroy was still pending; the step
    // after that adds none.
    EXPECT_EQ(c.size(), 2u);
}

TEST_F(RoutineTest, PausedWhileObjectInactiveAndRefusedOnInactiveObject) {
    host->StartCoroutine(Frames(&trace, 100));
    host->gameObject()->SetActive(false);
    Engine::Step(0.1);
    Engine::Step(0.1);
    // Both steps passed without a resume, so the single entry is the one from the start.
    EXPECT_EQ(trace.size(), 1u);
    // A refused start gives an empty handle and does not run the routine's first part. If it did,
    // the count of 2 at the end would be higher.
    Coroutine none = host->StartCoroutine(Frames(&trace, 1));
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_TRUE(log->Contains(LogSeverity::Warning, "inactive"));
    host->gameObject()->SetActive(true);
    Engine::Step(0.1);
    // The paused routine was kept, not dropped: it continues from its old wait with the first step
    // after activation.
    EXPECT_EQ(trace.size(), 2u);
}

// The throw sits behind the first wait, so it leaves the routine from inside Engine::Step and not
// from StartCoroutine.
Routine Failing(int* steps) {
    ++*steps;
    co_await NextFrame{};
    ++*steps;
    throw std::runtime_error("routine blew up");
}

TEST_F(RoutineTest, ExceptionEndsRoutineWithErrorLogged) {
    int steps = 0;
    Coroutine c = host->StartCoroutine(Failing(&steps));
    Engine::Step(0.1);
    // The second step shows that the failed routine is not resumed again: steps stays at 2.
    Engine::Step(0.1);
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "routine blew up"));
    // The lambda has no captures, and needs none: its closure object dies at the end of this
    // statement, while the coroutine lives on and would read captures through it.
    Coroutine cond = host->StartCoroutine([]() -> Routine {
        co_await WaitUntil{[]() -> bool { throw std::runtime_error("condition failed"); }};
    }());
    Engine::Step(0.1);
    EXPECT_FALSE(cond.IsRunning());
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "condition failed"));
}

// A scripted enumerator: a list of instructions, one per step.
std::shared_ptr<IEnumerator> Script(std::vector<YieldInstruction> steps, std::vector<std::string>* trace,
                                    std::string tag) {
    // The position is shared through a pointer because the lambda's own copies are const, and so
    // that a copied function goes on from the same place.
    auto i = std::make_shared<size_t>(0);
    // The call is recorded before the end is tested, so a script of n steps leaves n + 1 entries,
    // the last one from the call that returns nullopt.
    return std::make_shared<FunctionEnumerator>([=]() -> std::optional<YieldInstruction> {
        trace->push_back(tag + std::to_string(*i) + "@" + std::to_string(Time::frameCount()));
        if (*i >= steps.size()) return std::nullopt;
        return steps[(*i)++];
    });
}

TEST_F(RoutineTest, EnumeratorsRunThroughTheSameRunner) {
    auto inner = Script({YieldInstruction::Null()}, &trace, "in");
    auto outer =
        Script({YieldInstruction::Seconds(0.25), YieldInstruction::Nested(inner), YieldInstruction::Null()},
               &trace, "out");
    Coroutine c = host->StartCoroutine(outer);
    // The last entry falls in frame 5; the sixth step checks that nothing follows it.
    for (int i = 0; i < 6; ++i) Engine::Step(0.1);
    // out0 at frame 0 waits 0.25 s -> frame 3; the nested enumerator runs at once, yields a frame, ends on
    // frame 4 and the outer one resumes in that same step.
    EXPECT_EQ(trace, (std::vector<std::string>{"out0@0", "out1@3", "in0@3", "in1@4", "out2@4", "out3@5"}));
    EXPECT_FALSE(c.IsRunning());
}

TEST_F(RoutineTest, EnumeratorThrowingIsContained) {
    struct Bad : IEnumerator {
        // The first MoveNext already happens inside StartCoroutine, which must log the error and
        // return normally. That is why no step is needed before the checks.
        bool MoveNext() override { throw std::runtime_error("lua error: attempt to index nil"); }
        YieldInstruction Current() override { return {}; }
    };
    Coroutine c = host->StartCoroutine(std::make_shared<Bad>());
    EXPECT_FALSE(c.IsRunning());
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "attempt to index nil"));
}

TEST_F(RoutineTest, WaitingForAnotherCoroutine) {
    Coroutine worker = host->StartCoroutine(Frames(&trace, 2));
    auto waiter = Script({YieldInstruction::WaitFor(worker)}, &trace, "w");
    host->StartCoroutine(waiter);
    for (int i = 0; i < 4; ++i) Engine::Step(0.1);
    // The worker ends in frame 2 and the waiter resumes in the same frame, after it: "done 2"
    // comes before "w1@2".
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 0", "w0@0", "frame 1", "done 2", "w1@2"}));
}

}  // namespace
