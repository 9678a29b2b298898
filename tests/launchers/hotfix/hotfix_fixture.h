// The C# runtime of the launcher tests, and the test host set up for hot-fix games.
#pragma once

#include <filesystem>
#include <string>

#include "adapters/HotFixFunctionHelper.h"
#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ProtobufTypeHooks.h"
#include "platform/engine/SceneManager.h"
#include "platform/hotfix/Runtime.h"
#include "sdk/GameModels.h"
#include "tests/launchers/GameFixture.h"

namespace hosttest {

inline const std::string kSampleGame = GamePath("Examples/3-ILRuntimeDemo/Output");
inline const std::string kTestAssemblies = std::string(KOR_BUILD_DIR) + "/hotfix/tests";

// C# games: framework type 4, run by the hot-fix launcher in an application domain of their own.
class CSharpRuntime : public GameRuntime {
  public:
    const char* Name() const override { return "CSharp"; }
    int FrameworkType() const override { return 4; }
    std::string SampleGame() const override { return kSampleGame; }
    const char* SampleTag() const override { return "ILRuntimeDemo"; }
    void SetUp() override {
        eng::SceneManager::AddScene(1, "SampleScene1", [] { eng::GameObject::Create("SampleScene1Root"); });
        eng::SceneManager::AddScene(2, "SampleScene2", [] { eng::GameObject::Create("SampleScene2Root"); });
    }
    void TearDown() override {
        Kor::KorMGSDK::ProcessState::ResetAll();
        HotFixFunctionHelper::Reset();
        Kor::KorMGSDK::ProtobufTypeHooks::Reset();
    }
    bool GameRunning() const override {
        auto* launcher = Kor::KorMGSDK::ILRuntimeGameLauncher::CurrentInstance().get();
        return launcher != nullptr && launcher->Domain() != nullptr;
    }
    void CheckSampleLoaded(GameFixture& host) override;
    void BeforeSampleDestroyed(GameFixture&) override {
        handlesBeforeDestroy_ = hotfix::Runtime::LiveHandleCount();
    }
    void CheckSampleDestroyed(GameFixture& host) override;

  private:
    size_t handlesBeforeDestroy_ = 0;
};

inline CSharpRuntime csharp;

// The test host with the hot-fix launcher: scenes 1 and 2 exist, and the launcher state of hot-fix games is
// forgotten between tests.
class HotfixGameFixture : public GameFixture {
  protected:
    HotfixGameFixture() : GameFixture(csharp) {}

    static Kor::KorMGSDK::ILRuntimeGameLauncher* Launcher() {
        return Kor::KorMGSDK::ILRuntimeGameLauncher::CurrentInstance().get();
    }
};

// A game directory under the test's temporary directory made of the given files (name -> source path; an
// empty source writes the text of `bytes` instead).
inline std::string MakeGameDir(const std::string& name,
                               const std::vector<std::pair<std::string, std::string>>& files) {
    namespace fs = std::filesystem;
    fs::path dir = ScratchPath(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [file, source] : files)
        fs::copy_file(source, dir / file, fs::copy_options::overwrite_existing);
    return dir.string();
}

}  // namespace hosttest
