// Shared fixture of the authenticator and discovery panel tests: a fresh engine, a captured log, a private
// settings file, and frame pumping with real ENet connections on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Imgui.h"
#include "platform/engine/Log.h"
#include "platform/engine/Settings.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkManager.h"
#include "platform/net/NetworkServer.h"
#include "tests/common/Frames.h"
#include "tests/common/LogCapture.h"
#include "tests/platform/net/NetReset.h"

namespace authtest {

using nettest::FastEnet;

// Counts the manager's connect and disconnect handling.
class CountingManager : public net::NetworkManager {
  public:
    int serverConnects = 0, serverDisconnects = 0, clientConnects = 0, clientDisconnects = 0;
    void OnServerConnect(net::NetworkConnectionToClient& c) override {
        ++serverConnects;
        NetworkManager::OnServerConnect(c);
    }
    void OnServerDisconnect(net::NetworkConnectionToClient& c) override {
        ++serverDisconnects;
        NetworkManager::OnServerDisconnect(c);
    }
    void OnClientConnect() override {
        ++clientConnects;
        NetworkManager::OnClientConnect();
    }
    void OnClientDisconnect() override {
        ++clientDisconnects;
        NetworkManager::OnClientDisconnect();
    }
};

class AuthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        eng::Gui::Reset();
        dir = std::filesystem::path(::testing::TempDir()) /
              ("kor-framework-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        eng::Settings::SetSharedPath((dir / "settings.sqlite").string());
    }
    void TearDown() override {
        nettest::ResetNetworking();
        eng::Engine::Reset();
        eng::Gui::Reset();
        eng::Settings::SetSharedPath(eng::Application::persistentDataPath() + "/settings.sqlite");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Steps frames until done() holds or `seconds` of real time have passed (kor_test::StepFramesUntil).
    static bool Pump(const std::function<bool()>& done, double seconds = 5.0) {
        return kor_test::StepFramesUntil(done, seconds);
    }

    // A manager on its own object, with an ENet transport on an ephemeral port and no player creation.
    CountingManager* MakeManager() {
        auto* go = eng::GameObject::Create("NetworkManager");
        auto* m = go->AddComponent<CountingManager>();
        m->autoCreatePlayer = false;
        m->networkPort = 0;
        m->SetTransport(std::make_unique<net::EnetTransport>(FastEnet()));
        return m;
    }

    kor_test::LogCapture log;
    std::filesystem::path dir;
};

}  // namespace authtest
