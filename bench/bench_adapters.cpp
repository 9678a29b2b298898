// One forwarded per-frame callback through a component adapter against a direct call of the same callback by
// an engine component, for native and C# classes: each benchmark is one engine frame over kObjects objects.
// Needs the C# game of the adapter tests (hotfix/tests/HotfixAdapterGame.dll, a build with tests enabled).
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "adapters/AdaptersHotfixBindings.h"
#include "adapters/HotFixFunctionHelper.h"
#include "adapters/NativeTypeRegistry.h"
#include "adapters/NormalBehaviorAdapter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"

namespace {

constexpr int kObjects = 1000;

std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The native class: its per-frame work is the callback it sets.
struct Ticker {
    Ticker(eng::GameObject*, NormalBehaviorAdapter* a) {
        a->updateAction = [this] { benchmark::DoNotOptimize(++ticks); };
    }
    int64_t ticks = 0;
};

// The engine calling the same callback without an adapter.
struct DirectCaller final : eng::Component {
    std::function<void()> call;
    void Update() override { call(); }
};

hotfix::AppDomain* Domain(benchmark::State& state) {
    static std::unique_ptr<hotfix::AppDomain> domain;
    if (domain) return domain.get();
    std::vector<uint8_t> game = Read(std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixAdapterGame.dll");
    if (game.empty()) {
        state.SkipWithError("HotfixAdapterGame.dll not built (configure with KOR_TESTS=ON)");
        return nullptr;
    }
    domain = std::make_unique<hotfix::AppDomain>();
    domain->LoadAssembly(Read(std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll"));
    domain->LoadAssembly(game);
    RegisterAdaptersHotfixBindings();  // the adapters' managed faces among them
    hotfix::BindingTable::Init(*domain);
    return domain.get();
}

// kObjects adapters of the class, or (direct) as many plain components calling the callback the adapter's
// instance set.
// False when an instance did not set its callback (its creation failed): the frame would time nothing.
bool Scene(bool direct) {
    eng::Engine::Reset();
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    NativeTypeRegistry::Register<Ticker>("HotFixCodePP.Ticker")
        .Constructor<eng::GameObject*, NormalBehaviorAdapter*>();
    for (int i = 0; i < kObjects; ++i) {
        auto* go = eng::GameObject::Create("T");
        go->SetActive(false);
        auto* a = go->AddComponent<NormalBehaviorAdapter>();
        a->ILClsName = "Ticker";
        go->SetActive(true);
        if (!a->updateAction) return false;
        if (direct) {
            auto* d = go->AddComponent<DirectCaller>();
            d->call = a->updateAction;
            a->setEnabled(false);  // keeps its instance, gets no frame calls
        }
    }
    eng::Engine::Step(1.0 / 60);  // everything started
    return true;
}

void Frames(benchmark::State& state, bool made) {
    if (!made) {
        state.SkipWithError("an instance set no per-frame callback (see its creation error)");
        eng::Engine::Reset();
        return;
    }
    for (auto _ : state) eng::Engine::Step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * kObjects);
    eng::Engine::Reset();
}

void BM_NativeAdapterFrame(benchmark::State& state) {
    HotFixFunctionHelper::Init(nullptr, false);
    Frames(state, Scene(false));
}
BENCHMARK(BM_NativeAdapterFrame);

void BM_NativeDirectFrame(benchmark::State& state) {
    HotFixFunctionHelper::Init(nullptr, false);
    Frames(state, Scene(true));
}
BENCHMARK(BM_NativeDirectFrame);

void BM_CSharpAdapterFrame(benchmark::State& state) {
    hotfix::AppDomain* d = Domain(state);
    if (d == nullptr) return;
    HotFixFunctionHelper::Init(d, true);
    Frames(state, Scene(false));
    HotFixFunctionHelper::Reset();
}
BENCHMARK(BM_CSharpAdapterFrame);

void BM_CSharpDirectFrame(benchmark::State& state) {
    hotfix::AppDomain* d = Domain(state);
    if (d == nullptr) return;
    HotFixFunctionHelper::Init(d, true);
    Frames(state, Scene(true));
    HotFixFunctionHelper::Reset();
}
BENCHMARK(BM_CSharpDirectFrame);

// Lua: BM_LuaAdapterFrame / BM_LuaDirectFrame go here (a LuaBehaviour's per-frame function through the Lua
// adapter against the engine calling the same Lua function), with their pair below.

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {
                                {"BM_NativeAdapterFrame", "BM_NativeDirectFrame", "<= 1.5"},
                                {"BM_CSharpAdapterFrame", "BM_CSharpDirectFrame", "<= 1.5"},
                                // {"BM_LuaAdapterFrame", "BM_LuaDirectFrame", "<= 1.5"},
                                // With --benchmark_repetitions: the medians of the repetitions.
                                {"BM_NativeAdapterFrame_median", "BM_NativeDirectFrame_median", "<= 1.5"},
                                {"BM_CSharpAdapterFrame_median", "BM_CSharpDirectFrame_median", "<= 1.5"},
                            });
}
