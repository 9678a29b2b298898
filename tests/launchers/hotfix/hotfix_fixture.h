// The test host of HostFixture, set up for hot-fix games: scenes 1 and 2 exist, and the launcher state of
// hot-fix games is forgotten between tests.
#pragma once

#include <filesystem>
#include <string>

#include "../HostFixture.h"
#include "adapters/HotFixFunctionHelper.h"
#include "launchers/ILRuntimeGameLauncher.h"
#include "launchers/ProtobufTypeHooks.h"
#include "platform/engine/SceneManager.h"
#include "sdk/GameModels.h"

namespace hosttest {

class HotfixGameFixture : public HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        eng::SceneManager::AddScene(1, "SampleScene1", [] { eng::GameObject::Create("SampleScene1Root"); });
        eng::SceneManager::AddScene(2, "SampleScene2", [] { eng::GameObject::Create("SampleScene2Root"); });
    }
    void TearDown() override {
        Kor::KorMGSDK::ProcessState::ResetAll();
        HotFixFunctionHelper::Reset();
        Kor::KorMGSDK::ProtobufTypeHooks::Reset();
        HostFixture::TearDown();
    }

    void Load(int64_t ctxId, int64_t mgId, const std::string& path, int type = 4) {
        RaiseEvent(ctxId, "a2ms-notify-load-game", Kor::KorMGSDK::LoadGameModel(mgId, type, path).ToJson());
    }
    void Destroy(int64_t ctxId, int64_t mgId, const std::string& path) {
        RaiseEvent(ctxId, "a2ms-notify-destroy-game",
                   Kor::KorMGSDK::DestroyGameModel(mgId, 4, path).ToJson());
    }
    // The answer to app event ctxId, or nullptr.
    const Crossing* EventAnswer(int64_t ctxId, const std::string& state) const {
        for (const auto& c : trace)
            if (c.dir == "sdk->app" && c.cmd.empty() && c.ctxId == ctxId && c.state == state) return &c;
        return nullptr;
    }
    // The next message is still handled: a pause event is answered.
    void ExpectStillServing(int64_t ctxId) {
        RaiseEvent(ctxId, "a2ms-notify-pause-game", "{}");
        EXPECT_NE(EventAnswer(ctxId, "a2ms-notify-pause-game"), nullptr);
    }
    // The error lines logged so far, one per line (for failure messages).
    std::string Errors() const {
        std::string out;
        for (const auto& e : log->Entries())
            if (e.severity == eng::LogSeverity::Error) out += e.message + "\n";
        return out;
    }
    static Kor::KorMGSDK::ILRuntimeGameLauncher* Launcher() {
        return Kor::KorMGSDK::ILRuntimeGameLauncher::CurrentInstance().get();
    }
};

inline const std::string kSampleGame = GamePath("Examples/3-ILRuntimeDemo/Output");
inline const std::string kTestAssemblies = std::string(KOR_BUILD_DIR) + "/hotfix/tests";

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
