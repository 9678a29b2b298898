/*
 * Checks a helper that runs coroutines in named groups, with one host component on its own scene
 * object for each group. DoFunc finds or makes the host and starts the routine on it, and the
 * tests then advance the engine frame by frame and read step counters to see which routines are
 * still alive. The helper is a shared instance and keeps an entry for a group even after a scene
 * load has destroyed the host, so the tests compare entry counts with an earlier count instead of
 * a fixed number.
 */
#include "util/CoroutineHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Handle.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"

namespace {

// Counts one step per frame until stopped or done.
eng::Routine Counter(int* steps, int limit) {
    for (int i = 0; i < limit; ++i) {
        // The step is counted before the wait, so a routine that has just started shows 1 and n
        // more frames make it 1 + n, up to the limit.
        ++*steps;
        co_await eng::NextFrame{};
    }
}

std::shared_ptr<eng::IEnumerator> CountingEnumerator(int* steps, int limit) {
    // The remaining count lives on the heap and is shared with the function, because it has to
    // outlast this call and stay the same counter if the function object is copied.
    auto left = std::make_shared<int>(limit);
    return std::make_shared<eng::FunctionEnumerator>([steps, left]() -> std::optional<eng::YieldInstruction> {
        // Returning no value ends the enumeration. With limit 2 the first two calls count a step
        // and the third one ends it.
        if (*left == 0) return std::nullopt;
        --*left;
        ++*steps;
        return eng::YieldInstruction::Null();
    });
}

void Frames(int n) {
    for (int i = 0; i < n; ++i) eng::Engine::Step(0.02);
}

// Resets the engine around each test and registers scene 1, whose build function adds nothing, so
// that a test can load it to destroy the objects that don't survive a load.
class CoroutineHelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        eng::SceneManager::AddScene(1, "Level", [] {});
    }
    void TearDown() override { eng::Engine::Reset(); }

    CoroutineHelper& helper = CoroutineHelper::instance();
    // The sink is declared before its guard because the guard is built from it. Members are
    // destroyed in reverse order, so the guard goes first.
    std::shared_ptr<eng::CaptureSink> log = std::make_shared<eng::CaptureSink>();
    eng::ScopedLogSink logGuard{log};
};

}  // namespace

TEST_F(CoroutineHelperTest, DoFuncMakesOneNamedHostPerGroupAndRunsTheRoutineThere) {
    int a = 0, b = 0;
    eng::Coroutine first = helper.DoFunc("HotFix", Counter(&a, 100), false);
    eng::Coroutine second = helper.DoFunc("HotFix", Counter(&b, 100), false);
    EXPECT_TRUE(first.IsRunning());
    EXPECT_TRUE(second.IsRunning());
    CoroutineMono* host = helper.GetCoroutineMono("HotFix");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->gameObject()->name(), "HotFix_CouroutineMono");
    EXPECT_EQ(eng::GameObject::Find("HotFix_CouroutineMono"), host->gameObject());
    EXPECT_EQ(helper.CreateMono("HotFix", false), host);    // one host for the group
    EXPECT_EQ(helper.GetCoroutineMono("hotfix"), nullptr);  // names compare exactly
    EXPECT_EQ(a, 1);                                        // ran to its first wait at once
    Frames(3);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 4);

    // Another group gets its own object.
    int c = 0;
    // This group is started from an enumerator instead of a coroutine, which covers the other
    // overload of DoFunc.
    helper.DoFunc("Lua", CountingEnumerator(&c, 2), false);
    CoroutineMono* lua = helper.GetCoroutineMono("Lua");
    ASSERT_NE(lua, nullptr);
    EXPECT_NE(lua, host);
    EXPECT_EQ(lua->gameObject()->name(), "Lua_CouroutineMono");
    Frames(5);
    EXPECT_EQ(c, 2);  // the enumerator ran to its end
}

TEST_F(CoroutineHelperTest, ASceneLoadLeavesAStaleEntryAndTheNextDoFuncMakesANewHost) {
    const std::string group = "SceneLoad";
    int before = 0, after = 0;
    helper.DoFunc(group, Counter(&before, 100), false);
    size_t entries = helper.Test_EntryCount();
    // A handle turns empty when its object is destroyed. A plain pointer kept across the scene
    // load would dangle.
    eng::Handle<CoroutineMono> oldHost(helper.GetCoroutineMono(group));
    ASSERT_TRUE(oldHost);
    ASSERT_TRUE(eng::SceneManager::LoadScene(1));
    EXPECT_FALSE(oldHost);
    EXPECT_EQ(helper.GetCoroutineMono(group), nullptr);  // the entry stays, but reads as absent
    EXPECT_EQ(helper.Test_EntryCount(), entries);
    int stepsBefore = before;
    Frames(2);
    EXPECT_EQ(before, stepsBefore);  // the routine died with its host

    helper.DoFunc(group, Counter(&after, 100), false);
    CoroutineMono* newHost = helper.GetCoroutineMono(group);
    ASSERT_NE(newHost, nullptr);
    EXPECT_EQ(newHost->gameObject()->name(), "SceneLoad_CouroutineMono");
    EXPECT_EQ(helper.Test_EntryCount(), entries);  // the stale entry was replaced
    Frames(2);
    // One step at the start and one in each of the two frames.
    EXPECT_EQ(after, 3);
}

// Whether a host outlives a scene load is settled by the flag of the call that creates it. Asking
// for the same group again with the other flag returns the same host and changes nothing, in
// either direction.
TEST_F(CoroutineHelperTest, TheSurviveFlagCountsOnlyWhenTheHostIsMade) {
    struct Case {
        bool createWith;
        bool askAgainWith;
        bool survives;
    };
    for (Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true},
                   Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.createWith) + "/" + std::to_string(c.askAgainWith));
        // All four cases use the same group name, so without a reset the surviving host of the
        // first case would be found again and the flag of the next case would not count.
        eng::Engine::Reset();
        eng::SceneManager::AddScene(1, "Level", [] {});
        int steps = 0;
        helper.DoFunc("Group", Counter(&steps, 100), c.createWith);
        eng::Handle<CoroutineMono> host(helper.GetCoroutineMono("Group"));
        EXPECT_EQ(helper.CreateMono("Group", c.askAgainWith), host.Get());
        ASSERT_TRUE(eng::SceneManager::LoadScene(1));
        EXPECT_EQ(static_cast<bool>(host), c.survives);
        EXPECT_EQ(helper.GetCoroutineMono("Group") != nullptr, c.survives);
        int stepsAtLoad = steps;
        Frames(2);
        EXPECT_EQ(steps > stepsAtLoad, c.survives);  // a surviving host keeps running its routines
    }
}

TEST_F(CoroutineHelperTest, StopCoroutineStopsOneRoutineAndIgnoresEmptyHandlesAndUnknownGroups) {
    int a = 0, b = 0;
    eng::Coroutine first = helper.DoFunc("HotFix", Counter(&a, 100), false);
    eng::Coroutine second = helper.DoFunc("HotFix", Counter(&b, 100), false);

    helper.StopCoroutine("HotFix", eng::Coroutine());  // empty handle
    helper.StopCoroutine("NoSuchGroup", first);        // group without a host
    Frames(1);
    EXPECT_TRUE(first.IsRunning());
    // One step at the start and one in the single frame: neither of the two stops above had an
    // effect.
    EXPECT_EQ(a, 2);

    helper.StopCoroutine("HotFix", first);
    EXPECT_FALSE(first.IsRunning());
    Frames(2);
    EXPECT_EQ(a, 2);
    // The second routine went on in the same host: 1 at the start, 1 in the first frame and 2
    // after the stop of the first routine.
    EXPECT_EQ(b, 4);
    EXPECT_TRUE(second.IsRunning());

    // A group whose host was destroyed ignores stops, and nothing is made for it.
    ASSERT_TRUE(eng::SceneManager::LoadScene(1));
    size_t entries = helper.Test_EntryCount();
    // The handle given here belongs to a routine that died with its host, so both stops must cope
    // with an entry that no longer leads to a live host.
    helper.StopCoroutine("HotFix", second);
    helper.StopAllCouroutine("HotFix");
    EXPECT_EQ(helper.GetCoroutineMono("HotFix"), nullptr);
    EXPECT_EQ(helper.Test_EntryCount(), entries);  // the stale entry is not touched
}

TEST_F(CoroutineHelperTest, StopAllCouroutineStopsEverythingAndLeavesTheObjectInTheScene) {
    int a = 0, b = 0;
    eng::Coroutine first = helper.DoFunc("HotFix", Counter(&a, 100), false);
    // The group gets one routine of each kind, a coroutine and an enumerator, so that stopping
    // everything is checked for both.
    helper.DoFunc("HotFix", CountingEnumerator(&b, 100), false);
    eng::Handle<eng::GameObject> oldObject(helper.GetCoroutineMono("HotFix")->gameObject());
    size_t entries = helper.Test_EntryCount();
    helper.StopAllCouroutine("HotFix");
    EXPECT_FALSE(first.IsRunning());
    EXPECT_EQ(helper.GetCoroutineMono("HotFix"), nullptr);
    // Unlike after a scene load, the entry itself is removed here. That is why the next DoFunc
    // makes another object although the old one still exists.
    EXPECT_EQ(helper.Test_EntryCount(), entries - 1);  // the group is forgotten
    int aStopped = a, bStopped = b;
    Frames(2);
    EXPECT_EQ(a, aStopped);
    EXPECT_EQ(b, bStopped);
    ASSERT_TRUE(oldObject);  // still in the scene

    int c = 0;
    helper.DoFunc("HotFix", Counter(&c, 100), false);
    CoroutineMono* newHost = helper.GetCoroutineMono("HotFix");
    ASSERT_NE(newHost, nullptr);
    EXPECT_NE(newHost->gameObject(), oldObject.Get());  // a second object of the same name beside the first
    EXPECT_EQ(newHost->gameObject()->name(), oldObject->name());
    EXPECT_TRUE(oldObject);
    Frames(1);
    EXPECT_EQ(c, 2);
}

// A null routine and a null enumerator give back an empty handle and log a warning, but the host
// is made before the routine is looked at, so the group exists afterwards.
TEST_F(CoroutineHelperTest, EmptyRoutinesStartNothing) {
    eng::Coroutine none = helper.DoFunc("HotFix", eng::Routine(), false);
    EXPECT_FALSE(none);
    eng::Coroutine nullEnumerator = helper.DoFunc("HotFix", std::shared_ptr<eng::IEnumerator>(), false);
    EXPECT_FALSE(nullEnumerator);
    EXPECT_NE(helper.GetCoroutineMono("HotFix"), nullptr);  // the host is made all the same
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "empty routine"));
}
