// Calls by name without a function handle (LuaState::CallFunctionByName, InvokeFunctionByName): the same
// functions as GetFunction finds, through plain tables and through __index, with the stack balanced after
// hits, misses and errors.
#include <gmock/gmock.h>

#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

class CallByNameTest : public LuaTest {};

TEST_F(CallByNameTest, FindsWhatGetFunctionFindsAndNothingElse) {
    luab::LuaState state;
    state.DoString(R"(
        seen = {}
        function Top(x) seen[#seen + 1] = 'top' .. x; return true end
        Game = { Sub = { Run = function(x) seen[#seen + 1] = 'run' .. x; return x > 1 end } }
        Base = { Hit = function(x) seen[#seen + 1] = 'base' .. x end }
        Derived = setmetatable({}, { __index = Base })
        Lazy = setmetatable({}, { __index = function(t, k) return function(x) seen[#seen + 1] = 'lazy' .. k end end })
        NotAFunction = 3
        Callable = setmetatable({}, { __call = function() seen[#seen + 1] = 'callable' end })
        Raising = setmetatable({}, { __index = function() error('no such field here') end })
        function Seen() return table.concat(seen, ',') end
    )");
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"Top", true},
        {"Game.Sub.Run", true},
        {"Derived.Hit", true},
        {"Lazy.Any", true},
        {"Missing", false},
        {"Game.Missing", false},
        {"Game.Sub.Run.Deeper", false},
        {"NotAFunction", false},
        {"NotAFunction.X", false},
        {"Callable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        EXPECT_EQ(state.CallFunctionByName(c.name, true, 1), c.found);
        EXPECT_EQ(log->Contains(eng::LogSeverity::Warning,
                                std::string("Lua function ") + c.name + " does not exist"),
                  !c.found);
        log->Clear();
        EXPECT_EQ(state.CallFunctionByName(c.name, false, 1), c.found);
        EXPECT_TRUE(log->Entries().empty());
        EXPECT_EQ(static_cast<bool>(state.GetFunction(c.name, false)), c.found);
        EXPECT_EQ(state.LuaGetTop(), 0);
    }
    EXPECT_EQ(Eval<std::string>(state, "Seen()"), "top1,top1,run1,run1,base1,base1,lazyAny,lazyAny");

    EXPECT_EQ(state.InvokeFunctionByName<bool>("Game.Sub.Run", false, 2), std::optional<bool>(true));
    EXPECT_EQ(state.InvokeFunctionByName<bool>("Game.Sub.Run", false, 0), std::optional<bool>(false));
    EXPECT_EQ(state.InvokeFunctionByName<bool>("Missing", false, 0), std::nullopt);
    EXPECT_THROW(state.InvokeFunctionByName<int>("Top", false, 0), luab::LuaException);  // true is no number
    // An error raised by the lookup itself, and one raised by the function, reach the caller.
    EXPECT_THROW(state.CallFunctionByName("Raising.Field", false), luab::LuaException);
    state.DoString("function Fails() error('on purpose') end");
    EXPECT_THROW(state.CallFunctionByName("Fails", false), luab::LuaException);
    EXPECT_EQ(state.LuaGetTop(), 0);

    state.Dispose();
    EXPECT_FALSE(state.CallFunctionByName("Top", true, 1));
}

}  // namespace
}  // namespace luatest
