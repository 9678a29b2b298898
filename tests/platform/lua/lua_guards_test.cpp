// What a game state refuses to let a script do to its host: run a call without end (the per-call time budget
// and the watchdog's location), and end the process (os.exit).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LuaFixture.h"
#include "platform/lua/LuaException.h"
#include "platform/lua/LuaRegistrar.h"

namespace {

using luatest::LuaTest;

class LuaGuardsTest : public LuaTest {
  protected:
    std::string LogText() const {
        std::string text;
        for (const auto& e : log->Entries()) text += e.message + "\n";
        return text;
    }
};

// Runs code in a state made with the given budget; returns the error text (empty when it returned).
std::string RunWithBudget(double budget, const std::string& code) {
    LuaConst::callBudgetSeconds() = budget;
    luab::LuaState state;
    // A host function that calls back into the game and swallows the game's errors, as the engine's message
    // delivery does.
    luab::Registrar(state).Function("host", [](const std::function<void()>& callback) {
        try {
            callback();
        } catch (const std::exception&) {
        }
    });
    try {
        state.DoString(code, "@spin.lua");
    } catch (const luab::LuaException& e) {
        return e.message();
    }
    return "";
}

struct SpinCase {
    const char* name;
    const char* code;
};

TEST_F(LuaGuardsTest, ACallOverItsBudgetRaisesInsideTheGame) {
    // Spins the budget must end: a plain loop, one that swallows errors with pcall, one that catches them in
    // an xpcall handler, one inside a coroutine, one behind a host function that swallows the game's errors,
    // one in a function called through a C function.
    const SpinCase cases[] = {
        {"plain", "while true do end"},
        {"pcall", "while true do pcall(function() while true do end end) end"},
        {"xpcall", "while true do xpcall(function() while true do end end, function(m) return m end) end"},
        {"coroutine",
         "local co = coroutine.wrap(function() while true do end end)\nwhile true do pcall(co) end"},
        {"through a host that swallows errors", "while true do host(function() while true do end end) end"},
        {"through C",
         "local t = setmetatable({}, {__index = function() while true do end end})\n"
         "table.sort({3, 2, 1}, function(a, b) return t.x end)"},
    };
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        std::string error = RunWithBudget(0.2, c.code);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(error.find("game script ran 0.2 s without returning"), std::string::npos) << error;
        EXPECT_EQ(error.rfind("spin.lua:", 0), 0u) << "the error names the game's line: " << error;
        EXPECT_LT(took, 5.0);
    }
}

TEST_F(LuaGuardsTest, TheBudgetCountsPerCallAndTheStateGoesOn) {
    LuaConst::callBudgetSeconds() = 1;
    luab::LuaState state;
    state.DoString(R"(
        function Busy(seconds)
            local t = os.clock() + seconds
            while os.clock() < t do end
            return "done"
        end
        function Spin() while true do end end
    )");
    auto busy = state.GetFunction("Busy");
    // Calls under the budget return, however many there are in a row (together well over it).
    for (int i = 0; i < 25; ++i) EXPECT_EQ(busy->Invoke<std::string>(0.05), "done");
    auto spin = state.GetFunction("Spin");
    EXPECT_THROW(spin->Call(), luab::LuaException);
    // The next call starts a budget of its own and works.
    EXPECT_EQ(busy->Invoke<std::string>(0.05), "done");
    EXPECT_TRUE(Eval<bool>(state, "jit.status() == false")) << "a budgeted state is interpreted";
}

TEST_F(LuaGuardsTest, NoBudgetLeavesTheCompilerOnAndLongCallsAlone) {
    LuaConst::callBudgetSeconds() = 0;
    luab::LuaState state;
    EXPECT_TRUE(Eval<bool>(state, "jit.status() == true"));
    state.DoString("local t = os.clock() + 0.3 while os.clock() < t do end");
}

std::atomic<bool> gStop{false};
std::atomic<bool> gSpinning{false};  // the game has reached its loop (its first call of stopped())
int Stopped(lua_State* L) {
    gSpinning = true;
    lua_pushboolean(L, gStop.load());
    return 1;
}

TEST_F(LuaGuardsTest, TheWatchdogLearnsFromAnotherThreadWhereAGameSpins) {
    LuaConst::callBudgetSeconds() = 30;
    luab::LuaState state;
    state.core()->SetLabel("game 7");
    EXPECT_TRUE(luab::StateCore::LocateRunning(std::chrono::milliseconds(20)).empty())
        << "a state outside any call is not reported";
    lua_register(state.L(), "stopped", &Stopped);
    state.DoString("function Spin()\n  local n = 0\n  while not stopped() do n = n + 1 end\nend",
                   "@game.lua");
    gStop = false;
    gSpinning = false;
    std::vector<luab::StateCore::Activity> seen;
    std::thread watchdog([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Asked before the game reached its loop (a slow machine, an emulated CPU), the state is still on the
        // line before it.
        while (!gSpinning && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        while (seen.empty() && std::chrono::steady_clock::now() < until)
            seen = luab::StateCore::LocateRunning(std::chrono::milliseconds(500));
        gStop = true;
    });
    state.GetFunction("Spin")->Call();  // returns once the watchdog has its answer
    watchdog.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].label, "game 7");
    ASSERT_TRUE(seen[0].location.has_value());
    EXPECT_EQ(seen[0].location->rfind("game.lua:3", 0), 0u) << *seen[0].location;
}

TEST_F(LuaGuardsTest, OsExitIsRefusedAndLoggedTheRestOfOsStays) {
    luab::LuaState state;
    const std::pair<const char*, const char*> cases[] = {{"os.exit(7)", "os.exit(7)"},
                                                         {"os.exit()", "os.exit()"},
                                                         {"require('os').exit(true)", "os.exit(boolean)"}};
    for (const auto& [code, logged] : cases) {
        SCOPED_TRACE(code);
        log->Clear();
        try {
            state.DoString(code, "@quitter.lua");
            ADD_FAILURE() << "os.exit returned";
        } catch (const luab::LuaException& e) {
            EXPECT_NE(
                e.message().find("quitter.lua:1: os.exit is not allowed: a mini game must not end the host "
                                 "application"),
                std::string::npos)
                << e.message();
        }
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, std::string("Lua game called ") + logged))
            << LogText();
        EXPECT_TRUE(log->Contains("at quitter.lua:1: refused, a mini game must not end the host application"))
            << LogText();
    }
    EXPECT_TRUE(Eval<bool>(state,
                           "type(os.time()) == 'number' and type(os.getenv) == 'function' and "
                           "type(io.open) == 'function' and type(os.clock) == 'function'"));
}

}  // namespace
