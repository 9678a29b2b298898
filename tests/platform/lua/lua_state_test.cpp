/*
 * Exercises the C++ side of a Lua state: running code and files, looking up functions, calling
 * them through handles, and disposing of both. Scripts define globals, the tests call them through
 * GetFunction or CallGlobal, and Eval reads the effects back. Lua errors must arrive as
 * LuaException, while failed lookups and calls on dead handles give empty or default results. Many
 * tests end by checking that the Lua stack is back at zero, because a slot left behind by one call
 * would pile up over later ones.
 */
#include <gmock/gmock.h>

#include "platform/engine/GameObject.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaRegistrar.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaStateTest : public LuaTest {};

TEST_F(LuaStateTest, RunsCodeAndReadsGlobalsBack) {
    luab::LuaState state;
    state.DoString("x = 6 * 7; s = 'a' .. 'b'");
    EXPECT_EQ(Eval<int>(state, "x"), 42);
    EXPECT_EQ(Eval<std::string>(state, "s"), "ab");
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LuaStateTest, GetFunctionFindsGlobalsAndDottedFields) {
    luab::LuaState state;
    state.DoString(R"(
        function Main(json) return 'main:' .. json end
        Game = { Sub = { Run = function(n) return n + 1 end } }
        NotAFunction = 3
    )");
    auto main = state.GetFunction("Main");
    ASSERT_TRUE(main);
    // A live handle has a positive reference. Releasing it brings the number to zero or below, as
    // the release test checks.
    EXPECT_GT(main->GetReference(), 0);
    EXPECT_EQ(main->Invoke<std::string>("{}"), "main:{}");

    auto run = state.GetFunction("Game.Sub.Run");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Invoke<int>(41), 42);

    struct Miss {
        const char* name;
    };
    // The names cover a missing global, a value that is no function, a missing field, and paths
    // that go on through a function and through a number. Plain Lua indexing would raise an error
    // on the last two, but the lookup must return an empty handle.
    for (Miss m : {Miss{"Quit"}, Miss{"NotAFunction"}, Miss{"Game.Missing"}, Miss{"Game.Sub.Run.Deeper"},
                   Miss{"NotAFunction.Field"}}) {
        log->Clear();
        EXPECT_FALSE(state.GetFunction(m.name)) << m.name;
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, std::string("Lua function ") + m.name))
            << m.name;
        // Cleared again so that the warning of the first lookup cannot hide one from the second,
        // which is asked to stay silent.
        log->Clear();
        EXPECT_FALSE(state.GetFunction(m.name, false)) << m.name;
        EXPECT_TRUE(log->Entries().empty()) << m.name;
    }
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LuaStateTest, CallPassesEveryArgumentKind) {
    luab::LuaState state;
    // Arguments may be nil, so their number comes from select('#', ...) and is kept in got.n. The
    // # operator is unreliable on a table with holes. tostring() turns nil into text that
    // table.concat accepts.
    state.DoString(R"(
        function Record(...)
            got = {}
            for i = 1, select('#', ...) do
                local v = select(i, ...)
                got[i] = type(v) == 'userdata' and ('object:' .. v.name) or tostring(v)
            end
            got.n = select('#', ...)
        end
        function Got() return table.concat(got, ',', 1, got.n) end
    )");
    // Record reads v.name on the game object, which needs the engine classes bound in this state.
    luab::LuaBinder::Bind(state);
    eng::GameObject* go = eng::GameObject::Create("Hero");
    auto record = state.GetFunction("Record");
    ASSERT_TRUE(record);
    // -9000000000 does not fit in 32 bits, so it shows that int64_t arguments keep their full
    // width. Empty eng::Value and eng::OptString arguments arrive as nil.
    record->Call(std::string("text"), "literal", 7, int64_t{-9000000000}, true, false, 2.5, eng::Value(),
                 eng::Value("v"), eng::Value(int64_t{5}), eng::Value(go), go, eng::OptString{},
                 eng::OptString{"o"});
    EXPECT_EQ(state.GetFunction("Got")->Invoke<std::string>(),
              "text,literal,7,-9000000000,true,false,2.5,nil,v,5,object:Hero,object:Hero,nil,o");
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LuaStateTest, LuaErrorsBecomeExceptionsWithFileLineAndTraceback) {
    std::string path = Write(
        "game/boom.lua", "local function inner()\n  error('kaboom')\nend\nfunction Fail()\n  inner()\nend\n");
    luab::LuaState state;
    state.AddSearchPath(Dir("game"));
    // The name has no extension and is found as boom.lua through the search path.
    state.DoFile("boom");
    auto fail = state.GetFunction("Fail");
    try {
        fail->Call();
        FAIL() << "no exception";
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("boom.lua:2: kaboom"));
        EXPECT_THAT(e.traceback(), StartsWith("stack traceback:"));
        EXPECT_THAT(e.traceback(), HasSubstr("boom.lua:5"));
        EXPECT_THAT(std::string(e.what()), HasSubstr("boom.lua:2: kaboom\nstack traceback:"));
    }
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LuaStateTest, LoadAndRunFailuresAreExceptions) {
    Write("game/syntax.lua", "function (\n");
    Write("game/runtime.lua", "local x = nil\nlocal y = x.field\n");
    luab::LuaState state;
    state.AddSearchPath(Dir("game"));
    struct Case {
        const char* file;
        const char* expected;
    };
    // The files fail at different stages: while parsing, while running, and while being opened.
    // All of them must surface as the same exception type.
    for (Case c : {Case{"syntax.lua", "syntax.lua:1:"}, Case{"runtime", "runtime.lua:2: attempt to index"},
                   Case{"missing.lua", "cannot open missing.lua"}}) {
        try {
            state.DoFile(c.file);
            ADD_FAILURE() << c.file;
        } catch (const luab::LuaException& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.file;
        }
        // A load error leaves a message on the Lua stack, which has to be popped on the failure
        // path too.
        EXPECT_EQ(state.LuaGetTop(), 0) << c.file;
    }
    // Non-string error objects are described.
    try {
        state.DoString("error({})");
        ADD_FAILURE();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("error object is a table value"));
    }
}

TEST_F(LuaStateTest, DisposedStateMakesHandlesInert) {
    auto state = std::make_unique<luab::LuaState>();
    state->DoString("count = 0; function Bump() count = count + 1 end");
    auto bump = state->GetFunction("Bump");
    bump->Call();
    EXPECT_EQ(Eval<int>(*state, "count"), 1);
    state->Dispose();
    EXPECT_TRUE(state->IsDisposed());
    EXPECT_FALSE(bump->IsAlive());
    log->Clear();
    // Call and Invoke on the dead handle each log one warning, which gives the count of two below.
    // Invoke has no result to convert and returns the default value of its type, 0 for int.
    bump->Call();
    EXPECT_EQ(bump->Invoke<int>(), 0);
    EXPECT_EQ(log->Count("called after its Lua state was disposed"), 2u);
    EXPECT_FALSE(state->GetFunction("Bump"));
    EXPECT_THROW(state->DoString("x = 1"), luab::LuaException);
    state->Dispose();  // twice is harmless
    state.reset();
    // The handle outlives the LuaState object itself, so releasing it must not reach back into the
    // state.
    bump->Dispose();
}

TEST_F(LuaStateTest, ReleasedHandleWarnsAndDoesNothing) {
    luab::LuaState state;
    state.DoString("count = 0; function Bump() count = count + 1 end");
    auto bump = state.GetFunction("Bump");
    bump->Dispose();
    EXPECT_LE(bump->GetReference(), 0);
    bump->Call();
    // The count is still 0, so the released handle did not run the function.
    EXPECT_EQ(Eval<int>(state, "count"), 0);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "called after it was released"));
}

TEST_F(LuaStateTest, DisposeDuringACallClosesWhenTheCallReturns) {
    auto state = std::make_unique<luab::LuaState>();
    luab::LuaState* raw = state.get();
    {
        luab::Registrar reg(*state);
        // The script calls this while its own Lua stack is in use. Closing the state right here
        // would free that stack under the running function, so Dispose has to be put off until the
        // outermost call is done. The raw pointer stays valid because the unique_ptr holds the
        // object to the end of the test.
        reg.Function("DisposeMe", [raw] { raw->Dispose(); });
    }
    state->DoString("function Run() DisposeMe(); after = 1; return 5 end");
    auto run = state->GetFunction("Run");
    // The script goes on after the dispose; the state closes when the call returns.
    EXPECT_EQ(run->Invoke<int>(), 5);
    EXPECT_TRUE(state->IsDisposed());
    EXPECT_EQ(state->L(), nullptr);
    EXPECT_FALSE(run->IsAlive());
}

TEST_F(LuaStateTest, SearchPathsAreOrderedAndDeduplicated) {
    luab::LuaState state;
    auto base = state.SearchPaths();  // luaDir and toluaDir
    EXPECT_EQ(base.size(), 2u);
    // The trailing slash is dropped before comparing, so this and the next call make one entry:
    // two base paths plus a and b give four, with a at index 2. Removal treats the slash the same
    // way, and a second removal finds nothing.
    state.AddSearchPath("/games/a/");
    state.AddSearchPath("/games/a");
    state.AddSearchPath("/games/b");
    ASSERT_EQ(state.SearchPaths().size(), 4u);
    EXPECT_EQ(state.SearchPaths()[2], "/games/a");
    EXPECT_TRUE(state.RemoveSeachPath("/games/a/"));
    EXPECT_FALSE(state.RemoveSeachPath("/games/a"));
    EXPECT_EQ(state.SearchPaths().back(), "/games/b");
}

TEST_F(LuaStateTest, StackStaysBalancedAcrossCallsAndFailures) {
    luab::LuaState state;
    state.DoString(R"(
        function Ok(a, b) return a, b, 3 end
        function Bad() error('x') end
    )");
    auto ok = state.GetFunction("Ok");
    auto bad = state.GetFunction("Bad");
    // Repeating the mix of successes and failures makes even one leaked slot per round show up as
    // a large count at the end.
    for (int i = 0; i < 50; ++i) {
        ok->Call(1, "two");
        // Ok returns three values. Invoke converts the first, and the other two must still be
        // popped.
        EXPECT_EQ(ok->Invoke<int>(9, "z"), 9);
        EXPECT_THROW(bad->Call(), luab::LuaException);
        EXPECT_THROW(ok->Invoke<int>("not a number"), luab::LuaException);  // bad result type
        EXPECT_FALSE(state.GetFunction("Nope", false));
        EXPECT_THROW(state.DoString("error('y')"), luab::LuaException);
    }
    EXPECT_EQ(state.CheckTop("calls"), 0);
    // A slot is leaked on purpose: CheckTop must report one extra value, warn with the given
    // label, and bring the stack back to zero.
    lua_pushnil(state.L());
    EXPECT_EQ(state.CheckTop("a leak"), 1);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "Lua stack not balanced after a leak"));
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LuaStateTest, CallGlobalCallsFunctionsAndCallableTables) {
    luab::LuaState state;
    state.DoString(R"(
        seen = ''
        function Plain(x) seen = seen .. 'p' .. x end
        Callable = setmetatable({}, { __call = function(self, x) seen = seen .. 'c' .. x end })
        NotCallable = {}
    )");
    EXPECT_TRUE(state.CallGlobal("Plain", 1));
    EXPECT_TRUE(state.CallGlobal("Callable", 2));
    // A table without __call and a missing global are both reported as false, not as an exception,
    // and leave seen unchanged.
    EXPECT_FALSE(state.CallGlobal("NotCallable", 3));
    EXPECT_FALSE(state.CallGlobal("Missing", 4));
    EXPECT_EQ(Eval<std::string>(state, "seen"), "p1c2");
    EXPECT_EQ(state.LuaGetTop(), 0);
}

}  // namespace
}  // namespace luatest
