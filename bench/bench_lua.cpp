// Cost of calling C++ from Lua: a function with two text arguments bound by the binding's Registrar against a
// hand-written lua_CFunction doing the same conversions and the same call. Each iteration runs a Lua loop of
// kCalls calls; compare the per-call times of the pairs (Wrapped / HandWritten) in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/Log.h"
#include "platform/lua/LuaRegistrar.h"
#include "platform/lua/LuaState.h"

namespace {

constexpr int kCalls = 1000;

[[gnu::noinline]] double TwoTexts(const std::string& a, const std::string& b) {
    return static_cast<double>(a.size() * 31 + b.size() + static_cast<unsigned char>(a[0]));
}

[[gnu::noinline]] double TwoViews(std::string_view a, std::string_view b) {
    return static_cast<double>(a.size() * 31 + b.size() + static_cast<unsigned char>(a[0]));
}

int HandWritten(lua_State* L) {
    size_t la, lb;
    const char* a = luaL_checklstring(L, 1, &la);
    const char* b = luaL_checklstring(L, 2, &lb);
    lua_pushnumber(L, TwoTexts(std::string(a, la), std::string(b, lb)));
    return 1;
}

int HandWrittenViews(lua_State* L) {
    size_t la, lb;
    const char* a = luaL_checklstring(L, 1, &la);
    const char* b = luaL_checklstring(L, 2, &lb);
    lua_pushnumber(L, TwoViews(std::string_view(a, la), std::string_view(b, lb)));
    return 1;
}

struct Fixture {
    luab::LuaState state;

    Fixture() {
        luab::Registrar reg(state);
        reg.BeginNamespace("Bench")
            .Function("Wrapped", &TwoTexts)
            .Function("WrappedViews", &TwoViews)
            .EndNamespace();
        lua_State* L = state.L();
        lua_getglobal(L, "Bench");
        lua_pushcfunction(L, &HandWritten);
        lua_setfield(L, -2, "HandWritten");
        lua_pushcfunction(L, &HandWrittenViews);
        lua_setfield(L, -2, "HandWrittenViews");
        lua_pop(L, 1);
        // One loop function per bound function, so that each gets its own prototype and JIT state.
        state.DoString(R"(
            local src = [[
                local f = Bench[...]
                return function(n, a, b)
                    local sum = 0
                    for i = 1, n do sum = sum + f(a, b) end
                    return sum
                end
            ]]
            Loops = {}
            for _, name in ipairs({'HandWritten', 'Wrapped', 'HandWrittenViews', 'WrappedViews'}) do
                Loops[name] = load(src)(name)
            end
        )");
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

void Run(benchmark::State& st, const char* fn, const std::string& a, const std::string& b) {
    auto loop = Get().state.GetFunction(std::string("Loops.") + fn);
    for (auto _ : st) benchmark::DoNotOptimize(loop->Invoke<double>(kCalls, a, b));
    st.SetItemsProcessed(st.iterations() * kCalls);
}

const std::string kShortA = "hello", kShortB = "world";
const std::string kLongA(64, 'a'), kLongB(64, 'b');

void BM_HandWritten_Short(benchmark::State& st) {
    Run(st, "HandWritten", kShortA, kShortB);
}
void BM_Wrapped_Short(benchmark::State& st) {
    Run(st, "Wrapped", kShortA, kShortB);
}
void BM_HandWritten_Long(benchmark::State& st) {
    Run(st, "HandWritten", kLongA, kLongB);
}
void BM_Wrapped_Long(benchmark::State& st) {
    Run(st, "Wrapped", kLongA, kLongB);
}
void BM_HandWrittenViews_Short(benchmark::State& st) {
    Run(st, "HandWrittenViews", kShortA, kShortB);
}
void BM_WrappedViews_Short(benchmark::State& st) {
    Run(st, "WrappedViews", kShortA, kShortB);
}

BENCHMARK(BM_HandWritten_Short);
BENCHMARK(BM_Wrapped_Short);
BENCHMARK(BM_HandWritten_Long);
BENCHMARK(BM_Wrapped_Long);
BENCHMARK(BM_HandWrittenViews_Short);
BENCHMARK(BM_WrappedViews_Short);

}  // namespace

BENCHMARK_MAIN();
