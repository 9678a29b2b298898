#include "launchers/ToLuaGameLauncher.h"

#include "launchers/FrameworkLuaBindings.h"
#include "launchers/SdkLuaBindings.h"
#include "platform/engine/GameObject.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaConst.h"
#include "platform/lua/LuaLooper.h"
#include "platform/lua/LuaResLoader.h"
#include "platform/lua/LuaState.h"
#include "platform/lua/NativeLibs.h"
#include "sdk/KorLogger.h"
#include "sdk/ProcessState.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace Kor::KorMGSDK {

namespace {

std::shared_ptr<ToLuaGameLauncher>& CurrentLauncher() {
    static std::shared_ptr<ToLuaGameLauncher> instance;
    return instance;
}

// The variable exists only for its initializer, which registers the reset during static
// initialization. The reset drops the static's share; the launcher dies then only if nobody else
// holds it.
[[maybe_unused]] const bool kInstanceResetRegistered =
    ProcessState::AddReset(ProcessState::kRankLaunchers, [] { CurrentLauncher().reset(); });

// The game's writable folder, made on first load; empty (no writable folder) when it cannot be made.
std::string GameDataFolder(int64_t mgId) {
    std::filesystem::path folder = std::filesystem::path(LuaConst::gameDataDir()) / std::to_string(mgId);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        KorLogger::Error(ToLuaGameLauncher::kTag, "LoadGame cannot make the game's writable folder " +
                                                      folder.string() + ": " + ec.message());
        return {};
    }
    return folder.string();
}

}  // namespace

std::shared_ptr<IGameLauncher> ToLuaGameLauncher::Instance() {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<ToLuaGameLauncher> launcher(new ToLuaGameLauncher());
    // Replacing the previous launcher may run its destructor here, which disposes a state that was
    // never destroyed.
    CurrentLauncher() = launcher;
    InstallNetworkBehaviourLuaSide();
    return launcher;
}

// The pointer is borrowed: it is null before the first load and after DestroyGame, and one kept
// across DestroyGame dangles.
luab::LuaState* ToLuaGameLauncher::GetLuaState() {
    const std::shared_ptr<ToLuaGameLauncher>& instance = CurrentLauncher();
    if (!instance) {
        KorLogger::Error(kTag, "GetLuaState mInstance == null");
        return nullptr;
    }
    return instance->mLuaState.get();
}

ToLuaGameLauncher::~ToLuaGameLauncher() {
    // A launcher dropped without a destroy (a second load) still owns its looper and state.
    ReleaseLooper();
    if (mLuaState) mLuaState->Dispose();
}

void ToLuaGameLauncher::LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
    LoadLuaRuntimeInternal(gameObject);
    LoadGameInternal(model);
}

void ToLuaGameLauncher::LoadLuaRuntimeInternal(eng::GameObject* gameObject) {
    KorLogger::Debug(kTag, "LoadLuaRuntimeInternal");
    if (mLuaState) return;
    luab::LuaResLoader::Install();
    mLuaState = std::make_unique<luab::LuaState>();
    luab::LuaState& state = *mLuaState;
    luab::OpenNativeLibs(state);
    state.Start();
    luab::LuaBinder::Bind(state);
    BindSdkToLua(state);
    if (gameObject) {
        luab::LuaLooper* looper = gameObject->AddComponent<luab::LuaLooper>();
        if (looper) looper->SetLuaState(mLuaState.get());
        mLuaLooper = eng::Handle<luab::LuaLooper>(looper);
    }
}

void ToLuaGameLauncher::LoadGameInternal(const LoadGameModel& model) {
    KorLogger::Debug(kTag, "LoadGameInternal");
    if (!mLuaState) return;
    mMgId = model.MgId();
    if (!mGamePath.empty()) mLuaState->RemoveSeachPath(mGamePath);
    mGamePath = model.GamePath();
    mLuaState->core()->SetLabel("Lua game " + std::to_string(mMgId) + " (" + mGamePath + ")");
    mLuaState->AddSearchPath(mGamePath);
    mLuaState->SetGameFolders({mGamePath, GameDataFolder(mMgId)});
    mScriptLoaded = false;
    const std::string script = mLuaState->DoFile("main.lua");
    mScriptLoaded = true;
    auto main = mLuaState->GetFunction("Main", false);
    if (!main) {
        // As for a C# game's entry: an error, which --fail-on-error counts, naming the file.
        KorLogger::Error(kTag, "LoadGame function Main not found in " + script +
                                   ": looked for a global function Main(json); it is not called");
        return;
    }
    main->Call(model.ToJson());
    main->Dispose();
}

void ToLuaGameLauncher::DestroyGame(const DestroyGameModel& model) {
    KorLogger::Debug(kTag, "DestroyGame");
    DestroyGameInternal(model);
}

void ToLuaGameLauncher::DestroyGameInternal(const DestroyGameModel& model) {
    KorLogger::Debug(kTag, "DestroyGameInternal");
    if (!mLuaState) return;
    mLuaState->AddSearchPath(model.GamePath());
    // A Quit that fails still ends the game: the looper and the state are released before the error passes
    // on, so a broken game cannot keep its state alive.
    std::exception_ptr quitFailure;
    try {
        if (!mScriptLoaded)
            KorLogger::Warn(kTag, "DestroyGame main.lua never loaded (its load failed): Quit is not called");
        else if (auto quit = mLuaState->GetFunction("Quit", true)) {
            quit->Call(model.ToJson());
            quit->Dispose();
        }
    } catch (...) {
        quitFailure = std::current_exception();
    }
    ReleaseLooper();
    mLuaState->Dispose();
    // The package's process-wide tables must not call into the disposed state. They hold the current Lua
    // launcher's callbacks: an older game released after the next one bound its own leaves them.
    if (CurrentLauncher().get() == this) ForgetFrameworkLuaCallbacks();
    mMgId = 0;
    mGamePath.clear();
    mLuaState.reset();
    if (quitFailure) std::rethrow_exception(quitFailure);
}

void ToLuaGameLauncher::ReleaseLooper() {
    luab::LuaLooper* looper = mLuaLooper.Get();
    // Cleared before the teardown, so a repeated call, as from the destructor, finds nothing to
    // release.
    mLuaLooper.reset();
    if (!looper) return;
    // Released before the component goes: once destroyed outside a frame its memory may be gone.
    looper->Destroy();
    eng::DestroyImmediate(looper);
}

}  // namespace Kor::KorMGSDK
