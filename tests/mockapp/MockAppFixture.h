// Shared fixture of the mock host's tests: a fresh engine, SDK state, mock configuration and trace per test,
// a captured log, a launcher that records what it is asked to do, and helpers to run frames until something
// happened (bounded in frames and wall time: the login-code fetches are real HTTPS on loopback).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppCodeService.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/MockAppLaunchGame.h"
#include "mockapp/MockAppScene.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/JsonModel.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/WebRequest.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/IGameLauncher.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Wait.h"

namespace mocktest {

using Kor::MockApp::TraceRecord;

// Records load and destroy requests; optionally runs a function as the game's Main.
class RecordingLauncher : public Kor::KorMGSDK::IGameLauncher {
  public:
    void LoadGame(const Kor::KorMGSDK::LoadGameModel& model, eng::GameObject*) override {
        loads.push_back(model);
        if (onLoad) onLoad(model);
    }
    void DestroyGame(const Kor::KorMGSDK::DestroyGameModel& model) override { destroys.push_back(model); }

    std::vector<Kor::KorMGSDK::LoadGameModel> loads;
    std::vector<Kor::KorMGSDK::DestroyGameModel> destroys;
    std::function<void(const Kor::KorMGSDK::LoadGameModel&)> onLoad;
};

class MockAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        processState.emplace();
        Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelDebug);
        Kor::KorMGSDK::NativeBridge::SetListeners(nullptr, nullptr);
        Kor::MockApp::MockAppTrace::AddSink([this](const TraceRecord& r) { trace.push_back(r); });
    }

    void TearDown() override {
        eng::Engine::Reset();
        service.Stop();
        processState.reset();
        Kor::KorMGSDK::NativeBridge::SetListeners(nullptr, nullptr);
    }

  public:
    // Starts the embedded service and points the configuration at it.
    void StartService(
        Kor::MockApp::MockAppCodeService::Options options = Kor::MockApp::MockAppCodeService::Options()) {
        ASSERT_TRUE(service.Start(options)) << service.error();
        Kor::MockApp::MockAppCfg::kGetCodeCaPem = service.caPem();
        Kor::MockApp::MockAppCfg::UseLocalService(service.baseUrl());
    }

  protected:
    // Builds the panel scene, runs the two start frames and replaces the SDK's launcher by a recorder.
    void BuildPanel() {
        Kor::MockApp::RegisterMockAppScenes();
        ASSERT_TRUE(eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex));
        Step(2);
        panel = eng::Handle<Kor::MockApp::MockAppLaunchGame>(
            eng::GameObject::Find(Kor::MockApp::kPanelObjectName)
                ->GetComponent<Kor::MockApp::MockAppLaunchGame>());
        ASSERT_TRUE(panel);
        launcher = std::make_shared<RecordingLauncher>();
        Kor::KorMGSDK::KorMGSDK::SetGameLauncher(launcher);
    }

    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) eng::Engine::Step(1.0 / 60);
    }

    // Runs frames until pred holds; false after 8 s of wall time.
    static bool StepUntil(const std::function<bool()>& pred) {
        return kor_test::WaitUntil(
            pred, [] { Step(); }, std::chrono::seconds(8));
    }

    // Until no web request is in flight, plus one frame.
    static bool StepUntilIdle() {
        bool ok = StepUntil([] { return eng::WebRequest::InFlightCount() == 0; });
        Step();
        return ok;
    }

    static bool Press(const std::string& name) {
        eng::GameObject* go = eng::GameObject::Find(name);
        eng::EventSystem* events = eng::EventSystem::current();
        return go && events && events->Click(go);
    }

    // States of the app events in the trace, in order.
    std::vector<std::string> EventStates() const {
        std::vector<std::string> states;
        for (const auto& r : trace)
            if (r.dir == TraceRecord::Dir::AppToSdk && r.name == Kor::MockApp::MockAppTrace::kEntryAppEvent)
                states.push_back(eng::FromJson<Kor::KorMGSDK::AppCustomCommandEventModel>(*r.json)->State());
        return states;
    }
    std::vector<Kor::KorMGSDK::AppCustomCommandEventModel> Events() const {
        std::vector<Kor::KorMGSDK::AppCustomCommandEventModel> out;
        for (const auto& r : trace)
            if (r.dir == TraceRecord::Dir::AppToSdk && r.name == Kor::MockApp::MockAppTrace::kEntryAppEvent)
                out.push_back(*eng::FromJson<Kor::KorMGSDK::AppCustomCommandEventModel>(*r.json));
        return out;
    }
    std::vector<Kor::KorMGSDK::GameCustomCommandCallbackModel> Answers() const {
        std::vector<Kor::KorMGSDK::GameCustomCommandCallbackModel> out;
        for (const auto& r : trace)
            if (r.dir == TraceRecord::Dir::AppToSdk &&
                r.name == Kor::MockApp::MockAppTrace::kEntryCommandCallback)
                out.push_back(*eng::FromJson<Kor::KorMGSDK::GameCustomCommandCallbackModel>(*r.json));
        return out;
    }

    std::optional<Kor::KorMGSDK::ProcessState> processState;
    kor_test::LogCapture log;
    std::vector<TraceRecord> trace;
    Kor::MockApp::MockAppCodeService service;
    eng::Handle<Kor::MockApp::MockAppLaunchGame> panel;
    std::shared_ptr<RecordingLauncher> launcher;
};

}  // namespace mocktest
