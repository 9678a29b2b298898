// Hot-fix games through the SDK: load and destroy of the C# sample through the dispatcher against a bare Mono
// sequence on the same images, resident-set growth over 200 load/destroy cycles and over 3,000 (the sample,
// a minimal game, the bare sequence, and the bare sequence running the sample's managed work),
// HotFixFunctionHelper::DoFunction against a direct invoke of the cached method, and the cost of a facade
// call from C# and of a native callback into a managed delegate. Run with KOR_HOTFIX_INTERP=1 for the
// interpreter's figures.
#include <benchmark/benchmark.h>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/image.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>

#include <malloc.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BenchRatios.h"
#include "adapters/HotFixFunctionHelper.h"
#include "launchers/GameLauncherImpl.h"
#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/engine/SceneManager.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"

using namespace Kor::KorMGSDK;

namespace {

const std::string kGamePath = std::string(KOR_BUILD_DIR) + "/data/Examples/3-ILRuntimeDemo/Output";
const std::string kBenchDll = std::string(KOR_BUILD_DIR) + "/hotfix/bench/HotfixBench.dll";
const std::string kMinimalDll = std::string(KOR_BUILD_DIR) + "/hotfix/bench/HotfixMinimalGame.dll";
const std::string kBareWorkDll = std::string(KOR_BUILD_DIR) + "/hotfix/bench/HotfixBareSampleWork.dll";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long ResidentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes handed out by malloc and not yet freed. Unlike the resident set it does not drop when the system
// reclaims pages under memory pressure, nor rise with pages touched but free.
double MallocInUseKb() {
    return static_cast<double>(mallinfo2().uordblks) / 1024.0;
}

// The log as both sides of a comparison have it: lines go nowhere, and the SDK's logger filters below assert.
// (Internal calls are process-wide: once a game has loaded, a bare domain's calls into the SDK's assembly
// reach them and log too.)
struct QuietLog {
    QuietLog() {
        eng::Log::ClearSinks();
        eng::Log::AddSink(std::make_shared<eng::NullSink>());
        KorLogger::setLogLevel(KorLogger::kLogLevelAssert);
    }
    ~QuietLog() {
        KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
        eng::Log::ResetToConsole();
    }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
};

// The engine, an SDK component, scenes 1 and 2, and a host that receives commands without answering.
struct World {
    World() {
        eng::Engine::Reset();
        eng::Application::setDataPath(std::string(KOR_BUILD_DIR) + "/data");
        ProcessState::ResetAll();
        KorLogger::setLogLevel(KorLogger::kLogLevelAssert);
        NativeBridge::SetListeners(
            [](int64_t, const std::string&, const std::string&, const std::string&, const std::string&) {},
            [](int64_t, const std::string&, const std::string&) {});
        eng::SceneManager::AddScene(1, "SampleScene1", [] {});
        eng::SceneManager::AddScene(2, "SampleScene2", [] {});
        sdkObject = eng::GameObject::Create("KorMGSDK");
        sdkObject->AddComponent<KorMGSDK>();
        eng::Engine::Step(0.016);
    }
    ~World() {
        NativeBridge::SetListeners(nullptr, nullptr);
        ProcessState::ResetAll();
        HotFixFunctionHelper::Reset();
        eng::Engine::Reset();
    }
    // What a host does: the load event, the destroy event (the game's destroy handler runs, then the
    // dispatcher's destroy), then the next frame.
    void LoadAndDestroy(GameLauncherImpl&, int64_t mgId, const std::string& path = kGamePath) {
        RaiseEvent(mgId, "a2ms-notify-load-game", LoadGameModel(mgId, 4, path).ToJson());
        RaiseEvent(mgId, "a2ms-notify-destroy-game", DestroyGameModel(mgId, 4, path).ToJson());
        eng::Engine::Step(0.016);
    }
    static void RaiseEvent(int64_t ctxId, const std::string& state, const std::string& dataJson) {
        eng::SendMessage("KorMGSDK", "OnAppCustomCommandEvent",
                         AppCustomCommandEventModel(ctxId, state, dataJson).ToJson());
    }
    QuietLog quiet;  // first member: destroyed last
    eng::GameObject* sdkObject = nullptr;
};

void BM_LoadDestroy_SampleThroughDispatcher(benchmark::State& state) {
    World world;
    GameLauncherImpl dispatcher;
    int64_t mgId = 1;
    for (auto _ : state) world.LoadAndDestroy(dispatcher, mgId++);
}
BENCHMARK(BM_LoadDestroy_SampleThroughDispatcher)->Unit(benchmark::kMillisecond);

// The same images through the Mono API alone: create a domain, load both images from memory (with symbols),
// invoke main.Main and main.Quit, unload. Without the launcher's registrations Main stops at its first SDK
// call (its first line: JsonMapper.ToObject) with a MissingMethodException, which is ignored: the sample's
// own work (its Main past that line, its routine, its callbacks) runs only on the launcher's side.
//
// With a game of its own (the sample's managed work without the SDK, bench/managed/BareSampleWork.cs), Main
// runs to its end, and the routine it leaves is stepped to its end as the engine steps a game's routine.
struct BareMono {
    BareMono()
        : sdk(ReadFile(kGamePath + "/KORCPP.dll.bytes")),
          sdkPdb(ReadFile(kGamePath + "/KORCPP.pdb.bytes")),
          game(ReadFile(kGamePath + "/main.dll.bytes")),
          gamePdb(ReadFile(kGamePath + "/main.pdb.bytes")) {
        hotfix::Runtime::EnsureStarted();
    }
    explicit BareMono(const std::string& gameDll)
        : sdk(ReadFile(kGamePath + "/KORCPP.dll.bytes")),
          sdkPdb(ReadFile(kGamePath + "/KORCPP.pdb.bytes")),
          game(ReadFile(gameDll)),
          gamePdb(ReadFile(gameDll + ".mdb")),
          stepRoutine(true) {
        hotfix::Runtime::EnsureStarted();
    }
    static void StepRoutine(MonoClass* mainClass) {
        MonoObject* error = nullptr;
        MonoObject* routine = mono_runtime_invoke(mono_class_get_method_from_name(mainClass, "Routine", 0),
                                                  nullptr, nullptr, &error);
        if (routine == nullptr || error != nullptr) return;
        MonoClass* enumerator = mono_class_from_name(mono_get_corlib(), "System.Collections", "IEnumerator");
        MonoMethod* moveNext = mono_object_get_virtual_method(
            routine, mono_class_get_method_from_name(enumerator, "MoveNext", 0));
        MonoMethod* current = mono_object_get_virtual_method(
            routine, mono_class_get_method_from_name(enumerator, "get_Current", 0));
        for (int frame = 0; frame < 8; ++frame) {
            MonoObject* more = mono_runtime_invoke(moveNext, routine, nullptr, &error);
            if (error != nullptr || more == nullptr || !*static_cast<MonoBoolean*>(mono_object_unbox(more)))
                break;
            mono_runtime_invoke(current, routine, nullptr, &error);
        }
    }
    void Cycle() {
        MonoDomain* root = hotfix::Runtime::RootDomain();
        ++serial;
        std::string name = "bare-" + std::to_string(serial);
        MonoDomain* domain = mono_domain_create_appdomain(name.data(), nullptr);
        mono_domain_set(domain, false);
        MonoImage* gameImage = nullptr;
        for (int i = 0; i < 2; ++i) {
            const auto& code = i == 0 ? sdk : game;
            const auto& pdb = i == 0 ? sdkPdb : gamePdb;
            std::string imageName = name + (i == 0 ? "-sdk.dll" : "-game.dll");
            MonoImageOpenStatus status = MONO_IMAGE_OK;
            MonoImage* image = mono_image_open_from_data_with_name(
                reinterpret_cast<char*>(const_cast<uint8_t*>(code.data())),
                static_cast<uint32_t>(code.size()), true, &status, false, imageName.c_str());
            mono_debug_open_image_from_memory(image, pdb.data(), static_cast<int>(pdb.size()));
            MonoAssembly* assembly = mono_assembly_load_from_full(image, imageName.c_str(), &status, false);
            mono_image_close(image);
            if (i == 1) gameImage = mono_assembly_get_image(assembly);
        }
        MonoClass* mainClass = mono_class_from_name(gameImage, "", "main");
        MonoMethod* mainMethod = mono_class_get_method_from_name(mainClass, "Main", 2);
        MonoMethod* quitMethod = mono_class_get_method_from_name(mainClass, "Quit", 1);
        MonoObject* error = nullptr;
        void* mainArgs[] = {mono_string_new(domain, R"({"mgId":1,"unityFrameworkType":4,"gamePath":"x"})"),
                            nullptr};
        mono_runtime_invoke(mainMethod, nullptr, mainArgs, &error);
        if (stepRoutine) StepRoutine(mainClass);
        void* quitArgs[] = {mono_string_new(domain, R"({"mgId":1,"unityFrameworkType":4,"gamePath":"x"})")};
        error = nullptr;
        mono_runtime_invoke(quitMethod, nullptr, quitArgs, &error);
        mono_domain_set(root, false);
        mono_domain_unload(domain);
    }
    QuietLog quiet;  // the launcher's side logs to no sink; so does this one
    const std::vector<uint8_t> sdk, sdkPdb, game, gamePdb;
    const bool stepRoutine = false;
    int serial = 0;
};

// Each cycle ends with the frame a host runs after a destroy, as the dispatcher's cycle does.
void BM_BareMono_Sequence(benchmark::State& state) {
    BareMono bare;
    for (auto _ : state) {
        bare.Cycle();
        eng::Engine::Step(0.016);
    }
}
BENCHMARK(BM_BareMono_Sequence)->Unit(benchmark::kMillisecond);

// The sample's own managed work run to its end (its routine stepped), without the SDK: the baseline of the
// sample as it is.
void BM_BareMono_SampleWorkSequence(benchmark::State& state) {
    BareMono bare(kBareWorkDll);
    for (auto _ : state) {
        bare.Cycle();
        eng::Engine::Step(0.016);
    }
}
BENCHMARK(BM_BareMono_SampleWorkSequence)->Unit(benchmark::kMillisecond);

// Resident-set growth over 200 load/destroy cycles, measured after 20 warm-up cycles.
void BM_ResidentGrowth_200Cycles(benchmark::State& state) {
    World world;
    GameLauncherImpl dispatcher;
    int64_t mgId = 1;
    for (int i = 0; i < 20; ++i) world.LoadAndDestroy(dispatcher, mgId++);
    long before = 0, after = 0;
    for (auto _ : state) {
        before = ResidentKb();
        for (int i = 0; i < 200; ++i) world.LoadAndDestroy(dispatcher, mgId++);
        after = ResidentKb();
    }
    state.counters["rss_growth_kb"] = static_cast<double>(after - before);
    state.counters["mode_interp"] = hotfix::Runtime::InterpreterMode() ? 1 : 0;
}
BENCHMARK(BM_ResidentGrowth_200Cycles)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident-set growth over 3,000 cycles (after 20 warm-up cycles) of the launcher through the dispatcher, and
// of the bare Mono sequence in the same program; a leak per cycle shows as a difference between the two.
constexpr int kLongCycles = 3000;

// The minimal game's folder: the sample's SDK assembly and the minimal game, with symbols.
std::string MinimalGamePath() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kor-bench-minimal-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(kGamePath + "/KORCPP.dll.bytes", dir / "KORCPP.dll.bytes",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(kGamePath + "/KORCPP.pdb.bytes", dir / "KORCPP.pdb.bytes",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(kMinimalDll, dir / "main.dll.bytes", fs::copy_options::overwrite_existing);
    fs::copy_file(kMinimalDll + ".mdb", dir / "main.pdb.bytes", fs::copy_options::overwrite_existing);
    return dir.string();
}

// The launcher's own cost per cycle: the minimal game's Main makes one facade call, about where the bare
// sequence's Main stops (at its first SDK call), so that both sides run about the same managed code.
void BM_LoadDestroy_MinimalGameThroughDispatcher(benchmark::State& state) {
    const std::string path = MinimalGamePath();
    {
        World world;
        GameLauncherImpl dispatcher;
        int64_t mgId = 1;
        for (auto _ : state) world.LoadAndDestroy(dispatcher, mgId++, path);
    }
    std::filesystem::remove_all(path);
}
BENCHMARK(BM_LoadDestroy_MinimalGameThroughDispatcher)->Unit(benchmark::kMillisecond);

void LauncherGrowth(benchmark::State& state, const std::string& path) {
    World world;
    GameLauncherImpl dispatcher;
    int64_t mgId = 1;
    for (int i = 0; i < 20; ++i) world.LoadAndDestroy(dispatcher, mgId++, path);
    long before = 0, middle = 0, after = 0;
    double mallocBefore = 0, mallocAfter = 0;
    for (auto _ : state) {
        mallocBefore = MallocInUseKb();
        before = ResidentKb();
        for (int i = 0; i < kLongCycles; ++i) {
            world.LoadAndDestroy(dispatcher, mgId++, path);
            if (i == kLongCycles / 2) middle = ResidentKb();
        }
        after = ResidentKb();
        mallocAfter = MallocInUseKb();
    }
    state.counters["rss_growth_kb"] = static_cast<double>(after - before);
    state.counters["second_half_kb"] = static_cast<double>(after - middle);
    state.counters["malloc_growth_kb"] = mallocAfter - mallocBefore;
}

void BM_ResidentGrowth_3000Cycles_Launcher(benchmark::State& state) {
    LauncherGrowth(state, kGamePath);
}
BENCHMARK(BM_ResidentGrowth_3000Cycles_Launcher)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ResidentGrowth_3000Cycles_LauncherMinimalGame(benchmark::State& state) {
    const std::string path = MinimalGamePath();
    LauncherGrowth(state, path);
    std::filesystem::remove_all(path);
}
BENCHMARK(BM_ResidentGrowth_3000Cycles_LauncherMinimalGame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BareGrowth(benchmark::State& state, BareMono& bare) {
    for (int i = 0; i < 20; ++i) bare.Cycle();
    long before = 0, middle = 0, after = 0;
    double mallocBefore = 0, mallocAfter = 0;
    for (auto _ : state) {
        mallocBefore = MallocInUseKb();
        before = ResidentKb();
        for (int i = 0; i < kLongCycles; ++i) {
            bare.Cycle();
            if (i == kLongCycles / 2) middle = ResidentKb();
        }
        after = ResidentKb();
        mallocAfter = MallocInUseKb();
    }
    state.counters["rss_growth_kb"] = static_cast<double>(after - before);
    state.counters["second_half_kb"] = static_cast<double>(after - middle);
    state.counters["malloc_growth_kb"] = mallocAfter - mallocBefore;
}

void BM_ResidentGrowth_3000Cycles_BareMono(benchmark::State& state) {
    BareMono bare;
    BareGrowth(state, bare);
}
BENCHMARK(BM_ResidentGrowth_3000Cycles_BareMono)->Iterations(1)->Unit(benchmark::kMillisecond);

// The bare sequence running the sample's managed work (reflection, delegates, a routine) to its end.
void BM_ResidentGrowth_3000Cycles_BareMonoSampleWork(benchmark::State& state) {
    BareMono bare(kBareWorkDll);
    BareGrowth(state, bare);
}
BENCHMARK(BM_ResidentGrowth_3000Cycles_BareMonoSampleWork)->Iterations(1)->Unit(benchmark::kMillisecond);

struct BenchDomain {
    BenchDomain() {
        world = std::make_unique<World>();
        KorMGSDK::FSTMG()->HandleLoadGame(LoadGameModel(1, 4, kGamePath));
        launcher = ILRuntimeGameLauncher::Instance();
        launcher->LoadGame(LoadGameModel(1, 4, kGamePath), world->sdkObject);
        domain = static_cast<ILRuntimeGameLauncher*>(launcher.get())->Domain();
        domain->LoadAssembly(ReadFile(kBenchDll));
    }
    std::unique_ptr<World> world;
    std::shared_ptr<IGameLauncher> launcher;
    hotfix::AppDomain* domain = nullptr;
};

void BM_DoFunction_Interpreted_OneArg(benchmark::State& state) {
    BenchDomain b;
    HotFixFunctionHelper::Init(b.domain, true);
    HotFixValue target = hotfix::ObjectRef(b.domain->Instantiate("HotfixBench.Target"));
    HotFixArgs args{int64_t{1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            HotFixFunctionHelper::DoFunction(target, "HotfixBench.Target", "Add", &args));
}
BENCHMARK(BM_DoFunction_Interpreted_OneArg);

void BM_DirectInvoke_CachedMethod_OneArg(benchmark::State& state) {
    BenchDomain b;
    hotfix::ObjectRef target(b.domain->Instantiate("HotfixBench.Target"));
    const hotfix::IMethod* add = b.domain->GetMethod("HotfixBench.Target", "Add", 1);
    std::vector<hotfix::Value> args{int64_t{1}};
    for (auto _ : state) benchmark::DoNotOptimize(b.domain->Invoke(*add, target, args));
}
BENCHMARK(BM_DirectInvoke_CachedMethod_OneArg);

constexpr int kLoop = 1000;

// One facade call from C#: the loop's time divided by kLoop (items per second = calls per second).
void BM_FacadeCallFromCSharp_GetVersion(benchmark::State& state) {
    BenchDomain b;
    for (auto _ : state) b.domain->InvokeStatic("HotfixBench.Loops", "GetVersion", {int64_t{kLoop}});
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(BM_FacadeCallFromCSharp_GetVersion);

void BM_FacadeCallFromCSharp_MgLogCommand(benchmark::State& state) {
    BenchDomain b;
    for (auto _ : state) b.domain->InvokeStatic("HotfixBench.Loops", "MgLog", {int64_t{kLoop}});
    state.SetItemsProcessed(state.iterations() * kLoop);
}
BENCHMARK(BM_FacadeCallFromCSharp_MgLogCommand);

void BM_NativeCallbackIntoManagedDelegate(benchmark::State& state) {
    BenchDomain b;
    auto del = std::get<hotfix::ObjectRef>(*b.domain->InvokeStatic("HotfixBench.Loops", "Callback"));
    auto fn = b.domain->DelegateManager().ToFunction<void(bool, std::string)>(del);
    const std::string json = R"({"net":"wifi"})";
    for (auto _ : state) fn(true, json);
}
BENCHMARK(BM_NativeCallbackIntoManagedDelegate);

}  // namespace

int main(int argc, char** argv) {
    Kor::KorMGSDK::RegisterGameLauncher();
    return benchratio::Main(
        argc, argv,
        {{"BM_LoadDestroy_SampleThroughDispatcher", "BM_BareMono_SampleWorkSequence", "<= 1.2"},
         {"BM_LoadDestroy_SampleThroughDispatcher", "BM_BareMono_Sequence", "<= 3"},
         {"BM_LoadDestroy_MinimalGameThroughDispatcher", "BM_BareMono_Sequence", "<= 1.2"},
         {"BM_DoFunction_Interpreted_OneArg", "BM_DirectInvoke_CachedMethod_OneArg", "<= 1.5"}});
}
