// Lua games through the SDK: load and destroy of the sample game as a host does it (the two events through
// the SDK to the dispatcher, then a frame), against a bare LuaJIT sequence running the same script and the
// same frame, the resident-set growth over many cycles, and getNetStatus round trips from Lua with a host
// that answers at once.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchRatios.h"
#include "launchers/GameLauncherImpl.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/engine/Physics.h"
#include "platform/lua/LuaConst.h"
#include "platform/lua/LuaState.h"
#include "platform/lua/NativeLibs.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"

using namespace Kor::KorMGSDK;

namespace {

// The bare benchmark reads main.lua from this directory and the load models carry the same path,
// so both sides run one script.
const std::string kGamePath = std::string(KOR_BUILD_DIR) + "/data/Examples/1-KorGame/Output";

// The engine, an SDK component and a host that answers every command at once.
struct World {
    // answer: the host answers every command at once; otherwise commands are only received.
    explicit World(bool answer = true) {
        eng::Engine::Reset();
        eng::Log::ClearSinks();
        eng::Log::AddSink(std::make_shared<eng::NullSink>());
        eng::Application::setDataPath(std::string(KOR_BUILD_DIR) + "/data");
        LuaConst::Reset();
        ProcessState::ResetAll();
        KorLogger::setLogLevel(KorLogger::kLogLevelAssert);
        NativeBridge::SetListeners(
            [answer](int64_t ctxId, const std::string&, const std::string&, const std::string& state,
                     const std::string&) {
                if (!answer) return;
                KorMGSDK::SendGameCustomCommandCallback(
                    GameCustomCommandCallbackModel(ctxId, true, state, R"({"net":"wifi"})").ToJson());
            },
            [](int64_t, const std::string&, const std::string&) {});
        sdkObject = eng::GameObject::Create("KorMGSDK");
        sdkObject->AddComponent<KorMGSDK>();
        eng::Engine::Step(0.016);
    }
    ~World() {
        NativeBridge::SetListeners(nullptr, nullptr);
        eng::Engine::Reset();
        ProcessState::ResetAll();
        KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
        eng::Log::ResetToConsole();
    }
    // What a host does: the load event, the destroy event (the game's destroy handler runs, then the
    // dispatcher's destroy), then the next frame, in which the objects the game destroyed leave (their
    // colliders leave the physics world).
    void LoadAndDestroy(int64_t mgId) {
        RaiseEvent(mgId, "a2ms-notify-load-game", LoadGameModel(mgId, 1, kGamePath).ToJson());
        RaiseEvent(mgId, "a2ms-notify-destroy-game", DestroyGameModel(mgId, 1, kGamePath).ToJson());
        eng::Engine::Step(0.016);
    }
    static void RaiseEvent(int64_t ctxId, const std::string& state, const std::string& dataJson) {
        eng::SendMessage("KorMGSDK", "OnAppCustomCommandEvent",
                         AppCustomCommandEventModel(ctxId, state, dataJson).ToJson());
    }
    eng::GameObject* sdkObject = nullptr;
};

void BM_LoadDestroy_SampleThroughDispatcher(benchmark::State& state) {
    World world(false);
    int64_t mgId = 1;
    for (auto _ : state) world.LoadAndDestroy(mgId++);
    state.counters["colliders_left"] = static_cast<double>(eng::Physics::colliderCount());
}

// Follows the lua_Alloc contract: size 0 frees the block and returns null, and a null block makes
// realloc act as malloc. When realloc fails it returns null and leaves the old block valid, as Lua
// expects.
void* HeapAllocate(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// The same script on a bare state: create, open the same libraries, run the file, call Main and Quit, close.
// heap: the state's memory from the process heap (as the binding does) instead of LuaJIT's own allocator.
void LoadDestroyBare(benchmark::State& state, bool heap) {
    World world(false);
    std::ifstream in(kGamePath + "/main.lua");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string script = ss.str();
    if (script.empty()) state.SkipWithError("the sample game is not staged: build stage_lua_korgame");
    const std::string loadJson = LoadGameModel(1, 1, kGamePath).ToJson();
    for (auto _ : state) {
        lua_State* L = heap ? lua_newstate(&HeapAllocate, nullptr) : luaL_newstate();
        luaL_openlibs(L);
        for (lua_CFunction open : {luaopen_pb, luaopen_lpeg, luaopen_bit, luaopen_socket_core}) {
            lua_pushcfunction(L, open);
            lua_call(L, 0, 0);
        }
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_pushcfunction(L, luaopen_cjson);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "cjson");
        lua_settop(L, 0);
        // The game's facade calls go nowhere here: an empty stand-in table answers them.
        luaL_dostring(L,
                      "Kor = {KorMGSDK = {KorMGSDK = setmetatable({}, {__index = function() return "
                      "function() end end}),"
                      "KorLogger = setmetatable({}, {__index = function() return function() end end}),"
                      "FSMCommonState = {}}}");
        if (luaL_loadbuffer(L, script.data(), script.size(), "@main.lua") || lua_pcall(L, 0, 0, 0))
            state.SkipWithError(lua_tostring(L, -1));
        lua_getglobal(L, "Main");
        lua_pushlstring(L, loadJson.data(), loadJson.size());
        lua_pcall(L, 1, 0, 0);
        lua_getglobal(L, "Quit");
        lua_pushstring(L, "{}");
        lua_pcall(L, 1, 0, 0);
        lua_close(L);
        eng::Engine::Step(0.016);  // the frame a host runs after a destroy, as the dispatcher's cycle does
    }
}

void BM_LoadDestroy_BareLuaJIT(benchmark::State& state) {
    LoadDestroyBare(state, false);
}
void BM_LoadDestroy_BareLuaJIT_HeapAllocator(benchmark::State& state) {
    LoadDestroyBare(state, true);
}

// Reads a line such as "VmRSS:    5120 kB": substr(6) drops the label, stol skips the blanks and
// stops at the unit, giving 5120. Returns 0 when there is no such line.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_ResidentGrowth_1000Cycles(benchmark::State& state) {
    World world(false);
    for (int i = 0; i < 50; ++i) world.LoadAndDestroy(i);  // warm-up: allocator pools settle
    long growth = 0;
    for (auto _ : state) {
        long before = ResidentKb();
        for (int i = 0; i < 1000; ++i) world.LoadAndDestroy(i);
        growth = ResidentKb() - before;
    }
    state.counters["rss_growth_kb"] = static_cast<double>(growth);
}

void BM_GetNetStatusRoundTrip_FromLua(benchmark::State& state) {
    World world;
    GameLauncherImpl dispatcher;
    KorMGSDK::FSTMG()->HandleLoadGame(LoadGameModel(1, 1, kGamePath));
    dispatcher.LoadGame(LoadGameModel(1, 1, kGamePath), world.sdkObject);
    // The state is fetched after LoadGame and stays in use until DestroyGame, so the game is
    // loaded once and loading is not timed.
    luab::LuaState* game = ToLuaGameLauncher::GetLuaState();
    game->DoString(R"(
        answered = 0
        local SDK = Kor.KorMGSDK.KorMGSDK
        local function onAnswer(ok, json) if ok then answered = answered + 1 end end
        function Bench(n) for i = 1, n do SDK.getNetStatus(onAnswer) end end
    )",
                   "=bench");
    auto bench = game->GetFunction("Bench");
    // One call from C++ into Lua makes 1000 requests, which spreads the cost of entering Lua. The
    // counter multiplies it back: 500 iterations count as 500,000 round trips.
    const int64_t batch = 1000;
    for (auto _ : state) bench->Call(batch);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
    // The function handle belongs to the game's Lua state, so it is released while the game is
    // still loaded.
    bench->Dispose();
    dispatcher.DestroyGame(DestroyGameModel(1, 1, kGamePath));
}

}  // namespace

// Five repetitions put "/repeats:5" in the row name and add a "_median" row. The table in main
// looks rows up by those names, so change both together.
BENCHMARK(BM_LoadDestroy_SampleThroughDispatcher)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_LoadDestroy_BareLuaJIT)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_LoadDestroy_BareLuaJIT_HeapAllocator)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
// A single iteration is enough because its body already runs 1000 cycles, and the counter keeps
// just the last iteration's growth.
BENCHMARK(BM_ResidentGrowth_1000Cycles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GetNetStatusRoundTrip_FromLua)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The launcher is registered before any benchmark creates a dispatcher and loads a game
    // through it.
    Kor::KorMGSDK::RegisterGameLauncher();
    return benchratio::Main(argc, argv,
                            {{"BM_LoadDestroy_SampleThroughDispatcher/repeats:5_median",
                              "BM_LoadDestroy_BareLuaJIT/repeats:5_median", "<= 2, aim 1.5"},
                             {"BM_LoadDestroy_SampleThroughDispatcher/repeats:5_median",
                              "BM_LoadDestroy_BareLuaJIT_HeapAllocator/repeats:5_median", "reported only"}});
}
