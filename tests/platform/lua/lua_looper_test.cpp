/*
 * Steps the engine frame by frame and checks what Lua code hooked into those frames did and in
 * what order. The fixture gives the state a global trace table and a note() function that appends
 * to it, then attaches a looper component to a game object and hands it the state. Scripts
 * register listeners or start coroutines, Engine::Step makes the looper run them, and Trace()
 * reads the notes back as one line. Failures inside a hook are looked for in the engine log, since
 * they must not stop the frame.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaLooper.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

class LooperTest : public BoundLuaTest {
  protected:
    void SetUp() override {
        BoundLuaTest::SetUp();
        state->DoString("trace = {} function note(s) trace[#trace + 1] = s end");
        go = eng::GameObject::Create("LuaRoot");
        looper = go->AddComponent<luab::LuaLooper>();
        // The looper gets a plain pointer and the fixture keeps the state, so tests can end either
        // one first.
        looper->SetLuaState(state.get());
    }
    std::string Trace() { return Eval<std::string>(*state, "table.concat(trace, ' ')"); }
    // note() looks up the global trace at each call, so swapping in a new table is enough to start
    // over.
    void ClearTrace() { state->DoString("trace = {}"); }

    eng::GameObject* go = nullptr;
    luab::LuaLooper* looper = nullptr;
};

TEST_F(LooperTest, DrivesFrameLateAndPhysicsHooks) {
    // The second argument of Add is handed to the listener as self, which is how obj.OnUpdate
    // finds its tag. Listeners of one beat run in the order they were added.
    state->DoString(R"(
        UpdateBeat:Add(function(dt, unscaled) note('U' .. dt) end)
        LateUpdateBeat:Add(function() note('L') end)
        FixedUpdateBeat:Add(function(fdt) note('F' .. fdt) end)
        local obj = { tag = 'self' }
        function obj:OnUpdate() note(self.tag) end
        UpdateBeat:Add(obj.OnUpdate, obj)
    )");
    eng::Engine::Step(0.05);  // two physics steps of 0.02
    EXPECT_EQ(Trace(), "F0.02 F0.02 U0.05 self L");
    ClearTrace();
    // With the update and physics listeners gone, the late one alone can leave a note, whether or
    // not a physics step falls into this short frame.
    state->DoString("UpdateBeat:Clear(); FixedUpdateBeat:Clear()");
    eng::Engine::Step(0.01);
    EXPECT_EQ(Trace(), "L");
    EXPECT_EQ(state->LuaGetTop(), 0);
}

TEST_F(LooperTest, ListenersCanBeRemovedAndHooksReplacedByFunctions) {
    // Frame one runs a, then b, which removes a while the beat is being dispatched. Frame two
    // therefore has b alone. Assigning a plain function to LateUpdateBeat replaces the event
    // object, and the looper must call that function instead.
    state->DoString(R"(
        local function a() note('a') end
        UpdateBeat:Add(a)
        UpdateBeat:Add(a)  -- once only
        UpdateBeat:Add(function() note('b'); UpdateBeat:Remove(a) end)
        function LateUpdateBeat() note('plain') end
    )");
    eng::Engine::Step(0.016);
    eng::Engine::Step(0.016);
    EXPECT_EQ(Trace(), "a b plain b plain");
}

TEST_F(LooperTest, ErrorsAreLoggedAndTheFrameGoesOn) {
    state->DoString(R"(
        UpdateBeat:Add(function() error('listener broke') end)
        UpdateBeat:Add(function() note('second listener') end)
        function LateUpdateBeat() error('late broke') end
        FixedUpdateBeat:Add(function() note('fixed') end)
    )",
                    "@hooks.lua");
    eng::Engine::Step(0.02);
    EXPECT_EQ(Trace(), "fixed second listener");
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error, "UpdateBeat listener failed: hooks.lua:2: listener broke"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "LuaLooper LateUpdateBeat: hooks.lua:4: late broke"));
    // A second frame shows that the error neither removed the healthy listeners nor stopped the
    // looper.
    eng::Engine::Step(0.02);
    EXPECT_EQ(Trace(), "fixed second listener fixed second listener");
}

// The traceback of a failing listener starts at the game's function and holds none of the runtime's own
// dispatch (its prelude and xpcall), for runtime errors and error() alike.
TEST_F(LooperTest, AListenersTracebackPointsAtTheGamesFunction) {
    state->DoString(R"(
        local function deeper() local t = nil; return t.x + 1 end
        local function onUpdate() local v = deeper(); return v end
        UpdateBeat:Add(onUpdate)
        LateUpdateBeat:Add(function() error('late boom') end)
    )",
                    "@game.lua");
    eng::Engine::Step(0.02);
    std::vector<std::string> failures;
    for (const auto& e : log->Entries())
        if (e.message.find("listener failed") != std::string::npos) failures.push_back(e.message);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[0].find("stack traceback:\n\tgame.lua:2: in function 'deeper'"), std::string::npos)
        << failures[0];
    EXPECT_NE(failures[0].find("game.lua:3: in function"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("stack traceback:\n\t[C]: in function 'error'\n\tgame.lua:5:"),
              std::string::npos)
        << failures[1];
    for (const std::string& f : failures) {
        EXPECT_EQ(f.find("luab.prelude"), std::string::npos) << f;
        EXPECT_EQ(f.find("xpcall"), std::string::npos) << f;
    }
}

TEST_F(LooperTest, CoroutinesWaitForFramesSecondsAndConditions) {
    // The first coroutine resumes from its bare yield in frame 1 at t=0.04 and then waits 0.1 s.
    // Frames 2 and 3 (t=0.08 and 0.12) come too early. The second one stays parked until its
    // condition, which reads the global ready, turns true.
    state->DoString(R"(
        ready = false
        co1 = StartCoroutine(function(label)
            note(label .. '0')
            coroutine.yield()
            note(label .. '1@' .. Time.frameCount)
            coroutine.yield(WaitForSeconds(0.1))
            note(label .. '2@' .. Time.frameCount)
        end, 'a')
        StartCoroutine(function()
            coroutine.yield(WaitUntil(function() return ready end))
            note('ready@' .. Time.frameCount)
        end)
    )");
    EXPECT_EQ(Trace(), "a0");  // runs to its first yield at once
    for (int frame = 1; frame <= 4; ++frame) eng::Engine::Step(0.04);
    EXPECT_EQ(Trace(), "a0 a1@1 a2@4");  // waited from t=0.04 until t>=0.14 (frame 4, t=0.16)
    state->DoString("ready = true");
    eng::Engine::Step(0.04);
    EXPECT_EQ(Trace(), "a0 a1@1 a2@4 ready@5");
    EXPECT_EQ(state->StepCoroutines(), 0);
}

TEST_F(LooperTest, CoroutinesCanBeStoppedAndFailuresAreLogged) {
    // The first tick is noted inside StartCoroutine and the second in frame one, where the other
    // coroutine also fails. StopIt runs before frame two, so no third tick follows.
    state->DoString(R"(
        local co = StartCoroutine(function()
            while true do note('tick'); coroutine.yield() end
        end)
        StartCoroutine(function() coroutine.yield(); error('routine broke') end)
        function StopIt() StopCoroutine(co) end
    )",
                    "@co.lua");
    eng::Engine::Step(0.016);
    state->CallGlobal("StopIt");
    eng::Engine::Step(0.016);
    EXPECT_EQ(Trace(), "tick tick");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "coroutine failed: co.lua:5: routine broke"));
    EXPECT_EQ(state->StepCoroutines(), 0);
}

TEST_F(LooperTest, ReleasedOrDisposedStateIsNotTouched) {
    state->DoString("UpdateBeat:Add(function() note('u') end)");
    eng::Engine::Step(0.016);
    looper->Destroy();
    EXPECT_EQ(looper->luaState(), nullptr);
    eng::Engine::Step(0.016);
    EXPECT_EQ(Trace(), "u");

    // A looper that let go of its state can be given one again.
    looper->SetLuaState(state.get());
    EXPECT_EQ(looper->luaState(), state.get());
    state->Dispose();
    // Clearing the log after Dispose makes the check below cover just the frame that meets the
    // disposed state: it must pass without a message.
    log->Clear();
    eng::Engine::Step(0.016);
    EXPECT_EQ(looper->luaState(), nullptr);
    EXPECT_TRUE(log->Entries().empty());
}

TEST_F(LooperTest, RemovingTheLooperReleasesIt) {
    state->DoString("UpdateBeat:Add(function() note('u') end)");
    eng::Engine::Step(0.016);
    // The state and its listener are still alive here. The note is missing from the next frame
    // because nothing drives the beat any more.
    eng::DestroyImmediate(looper);
    eng::Engine::Step(0.016);
    EXPECT_EQ(Trace(), "u");
}

}  // namespace
}  // namespace luatest
