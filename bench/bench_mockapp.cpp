// Commands per second through the whole mock host path: a Lua game calls the SDK's facade, the command
// channel hands each command to the native bridge, the mock answering service (MockAppKorFSMMG) answers it
// through KorMGSDK::SendGameCustomCommandCallback, and the game's Lua callback runs. The game is loaded the
// way the panel loads it (a button press, a login code from the embedded HTTPS service, the load event). The
// SDK logs at level 7 (nothing written). Each iteration sends kBatch commands; items_per_second is commands
// per second.
//
// Baseline in the same run: the same commands sent from C++ through the facade (no Lua on either end).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "BenchRatios.h"
#include "launchers/GameLauncherImpl.h"
#include "launchers/ToLuaGameLauncher.h"
#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppCodeService.h"
#include "mockapp/MockAppScene.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/WebRequest.h"
#include "platform/lua/LuaState.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBatch = 1000;

const char* kGame = R"(
local SDK = Kor.KorMGSDK.KorMGSDK
answered = 0
local function onAnswer(ok, json) if ok then answered = answered + 1 end end
function Main(json) end
function Quit(json) end
function Bench(n)
    for i = 1, n do SDK.getNetStatus(onAnswer) end
end
)";

// The mock host with the bench game loaded, made once for the process.
struct World {
    Kor::MockApp::MockAppCodeService service;
    fs::path dir;
    luab::LuaState* lua = nullptr;
    bool ready = false;

    World() {
        eng::Log::ClearSinks();
        eng::Log::AddSink(std::make_shared<eng::NullSink>());
        Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelAssert);
        std::random_device rd;
        dir = fs::temp_directory_path() / ("bench_mockapp_" + std::to_string(rd()));
        fs::create_directories(dir / "Examples/1-KorGame/Output");
        std::ofstream(dir / "Examples/1-KorGame/Output/main.lua") << kGame;
        if (!service.Start()) return;
        Kor::MockApp::MockAppCfg::kGetCodeCaPem = service.caPem();
        Kor::MockApp::MockAppCfg::UseLocalService(service.baseUrl());

        eng::Engine::Reset();
        eng::Application::setDataPath(dir.string());
        Kor::MockApp::RegisterMockAppScenes();
        eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex);
        for (int i = 0; i < 2; ++i) eng::Engine::Step(1.0 / 60);
        eng::EventSystem::current()->Click(eng::GameObject::Find("btn_load_mg1"));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (eng::WebRequest::InFlightCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            eng::Engine::Step(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        eng::Engine::Step(1.0 / 60);
        lua = Kor::KorMGSDK::ToLuaGameLauncher::GetLuaState();
        ready = lua != nullptr && Kor::KorMGSDK::KorMGSDK::FSTMG() != nullptr;
    }
    ~World() {
        service.Stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_LuaGameCommandsThroughMockHost(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError("the bench game did not load");
        return;
    }
    for (auto _ : state) w.lua->CallGlobal("Bench", kBatch);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LuaGameCommandsThroughMockHost)->Unit(benchmark::kMicrosecond);

void BM_CppCommandsThroughMockHost(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ready) {
        state.SkipWithError("the bench game did not load");
        return;
    }
    int answered = 0;
    Kor::KorMGSDK::GameCallback onAnswer = [&answered](bool ok, const std::string&) {
        answered += ok ? 1 : 0;
    };
    for (auto _ : state)
        for (int i = 0; i < kBatch; ++i) Kor::KorMGSDK::KorMGSDK::getNetStatus(onAnswer);
    benchmark::DoNotOptimize(answered);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CppCommandsThroughMockHost)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Kor::KorMGSDK::RegisterGameLauncher();
    return benchratio::Main(argc, argv,
                            {{"BM_LuaGameCommandsThroughMockHost", "BM_CppCommandsThroughMockHost",
                              "none; the goal is items_per_second >= 100k on the Lua row"}});
}
