// A test host that plays the native app through the desktop bridge: the SDK component lives on a scene
// object, every text that crosses the bridge is recorded in order, and the host answers commands on demand.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launchers/ToLuaGameLauncher.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/lua/LuaConst.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"
#include "tests/common/LogCapture.h"

namespace hosttest {

// A path under the temporary directory that belongs to this process: ctest runs test cases as parallel
// processes, which must not share scratch directories.
// The last component stays `name` (games may read their directory's name).
inline std::string ScratchPath(const std::string& name) {
    return ::testing::TempDir() + "kor-" + std::to_string(::getpid()) + "/" + name;
}

struct Crossing {
    std::string dir;  // "sdk->app" or "app->sdk"
    int64_t ctxId = 0;
    std::string cmd, param, state, dataJson;  // for app->sdk: state holds the entry, dataJson the text
};

class HostFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        eng::Application::setDataPath(std::string(KOR_BUILD_DIR) + "/data");
        eng::Application::setPersistentDataPath(ScratchPath("kor-persistent"));
        LuaConst::Reset();
        Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelDebug);
        processState.emplace();
        Kor::KorMGSDK::NativeBridge::SetListeners(
            [this](int64_t ctxId, const std::string& cmd, const std::string& param, const std::string& state,
                   const std::string& dataJson) {
                trace.push_back({"sdk->app", ctxId, cmd, param, state, dataJson});
                pending.push_back({ctxId, state, dataJson});
            },
            [this](int64_t ctxId, const std::string& state, const std::string& dataJson) {
                trace.push_back({"sdk->app", ctxId, "", "", state, dataJson});
            });
        sdkObject = eng::GameObject::Create("KorMGSDK");
        sdk = sdkObject->AddComponent<Kor::KorMGSDK::KorMGSDK>();
        eng::Engine::Step(0.016);  // Start: the ready notification
    }

    void TearDown() override {
        Kor::KorMGSDK::NativeBridge::SetListeners(nullptr, nullptr);
        eng::Engine::Reset();
        processState.reset();
    }

    // Delivers an app event through the engine's message delivery, as the native host does.
    void RaiseEvent(int64_t ctxId, const std::string& state, const std::string& dataJson) {
        std::string json = Kor::KorMGSDK::AppCustomCommandEventModel(ctxId, state, dataJson).ToJson();
        trace.push_back({"app->sdk", ctxId, "", "", "OnAppCustomCommandEvent", json});
        eng::SendMessage("KorMGSDK", "OnAppCustomCommandEvent", json);
    }

    // Answers every command sent so far (and those sent by the answers' callbacks), in order.
    size_t AnswerAll(const std::string& answerJson = R"({"ret_code":0})") {
        size_t answered = 0;
        while (!pending.empty() && answered < 10000) {
            Pending p = pending.front();
            pending.pop_front();
            std::string json =
                Kor::KorMGSDK::GameCustomCommandCallbackModel(p.ctxId, true, p.state, answerJson).ToJson();
            trace.push_back({"app->sdk", p.ctxId, "", "", "OnGameCustomCommandCallback", json});
            eng::SendMessage("KorMGSDK", "OnGameCustomCommandCallback", json);
            ++answered;
        }
        return answered;
    }

    std::vector<Crossing> SentWithState(const std::string& state) const {
        std::vector<Crossing> out;
        for (const auto& c : trace)
            if (c.dir == "sdk->app" && c.state == state) out.push_back(c);
        return out;
    }

    struct Pending {
        int64_t ctxId;
        std::string state, dataJson;
    };

    std::optional<Kor::KorMGSDK::ProcessState> processState;
    kor_test::LogCapture log;
    std::vector<Crossing> trace;
    std::deque<Pending> pending;
    eng::GameObject* sdkObject = nullptr;
    Kor::KorMGSDK::KorMGSDK* sdk = nullptr;
};

inline std::string GamePath(const char* rel) {
    return std::string(KOR_BUILD_DIR) + "/data/" + rel;
}

}  // namespace hosttest
