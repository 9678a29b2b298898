// Cost of the Lua adapters' forwarding: one callback forwarded by the engine through NetworkBehaviourLua (a
// client's read of the synchronised variables: the LuaBehaviour's table, the name
// "<luaname>.DeserializeSyncVars", LuaBehaviour.CallFunction with the lent network reader) and through
// LuaBehaviour (an ".OnEnable" event), against a direct call of the same Lua function from the engine, with
// the same arguments, through a function handle looked up once. Both run in the state of a game loaded by the
// Lua launcher; the ratios are printed at the end (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "adapters/NetworkBehaviourLua.h"
#include "launchers/LuaBehaviour.h"
#include "launchers/LuaNetworkValues.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/lua/LuaFunction.h"
#include "platform/lua/LuaState.h"
#include "sdk/GameModels.h"

namespace {

namespace fs = std::filesystem;

// The game: a table whose functions do what a small game's would (read one value, count a call).
constexpr const char* kGame = R"(
Bench = { sum = 0, enabled = 0 }
function Bench.DeserializeSyncVars(go, reader, initialState)
    Bench.sum = Bench.sum + reader:ReadInt32()
end
function Bench.OnEnable(go)
    Bench.enabled = Bench.enabled + 1
end
function Main(json) end
function Quit(json) end
)";

struct Game {
    fs::path dir;
    std::shared_ptr<Kor::KorMGSDK::IGameLauncher> launcher;
    eng::GameObject* host = nullptr;
    eng::GameObject* obj = nullptr;
    NetworkBehaviourLua* nb = nullptr;
    LuaBehaviour* behaviour = nullptr;
    std::shared_ptr<luab::LuaFunction> read, enable;
    std::vector<uint8_t> state{7, 0, 0, 0};

    Game() {
        eng::Log::ClearSinks();  // a quiet run: the launcher's debug lines are not what is measured
        eng::Engine::Reset();
        std::random_device rd;
        dir = fs::temp_directory_path() / ("bench_adapters_lua_" + std::to_string(rd()));
        fs::create_directories(dir);
        std::ofstream(dir / "main.lua") << kGame;
        launcher = Kor::KorMGSDK::ToLuaGameLauncher::Instance();
        host = eng::GameObject::Create("Host");
        launcher->LoadGame(Kor::KorMGSDK::LoadGameModel(1, 1, dir.string()), host);
        obj = eng::GameObject::Create("Obj");
        behaviour = obj->AddComponent<LuaBehaviour>();
        behaviour->luaname = "Bench";
        nb = obj->AddComponent<NetworkBehaviourLua>();
        luab::LuaState* s = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
        read = s->GetFunction("Bench.DeserializeSyncVars");
        enable = s->GetFunction("Bench.OnEnable");
    }
    ~Game() {
        read.reset();
        enable.reset();
        launcher->DestroyGame(Kor::KorMGSDK::DestroyGameModel(1, 1, dir.string()));
        eng::Engine::Reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Game& TheGame() {
    static Game game;
    return game;
}

void BM_SyncVarsThroughNetworkBehaviourLua(benchmark::State& st) {
    Game& g = TheGame();
    for (auto _ : st) {
        net::NetworkReader r(g.state);
        g.nb->DeserializeSyncVars(r, false);
    }
}
BENCHMARK(BM_SyncVarsThroughNetworkBehaviourLua);

void BM_SyncVarsDirectLuaCall(benchmark::State& st) {
    Game& g = TheGame();
    for (auto _ : st) {
        net::NetworkReader r(g.state);
        Kor::KorMGSDK::LentReader lent(r);
        g.read->Call(g.obj, lent.lua(), false);
    }
}
BENCHMARK(BM_SyncVarsDirectLuaCall);

void BM_OnEnableThroughLuaBehaviour(benchmark::State& st) {
    Game& g = TheGame();
    for (auto _ : st) g.behaviour->OnEnable();
}
BENCHMARK(BM_OnEnableThroughLuaBehaviour);

void BM_OnEnableDirectLuaCall(benchmark::State& st) {
    Game& g = TheGame();
    for (auto _ : st) g.enable->Call(g.obj);
}
BENCHMARK(BM_OnEnableDirectLuaCall);

}  // namespace

// Single runs depend on what ran before (the state's collector, the caches); for the figures run
//   bench_adapters_lua --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// which prints the ratios of the medians.
int main(int argc, char** argv) {
    std::vector<benchratio::Pair> pairs;
    for (const char* suffix : {"", "_median"}) {
        std::string s(suffix);
        pairs.push_back(
            {"BM_SyncVarsThroughNetworkBehaviourLua" + s, "BM_SyncVarsDirectLuaCall" + s, "<= 1.5"});
        pairs.push_back({"BM_OnEnableThroughLuaBehaviour" + s, "BM_OnEnableDirectLuaCall" + s, "<= 1.5"});
    }
    return benchratio::Main(argc, argv, pairs);
}
