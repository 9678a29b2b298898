/*
 * Runs the ILRuntimeDemo component on a bare engine scene, once against the built sample project
 * and once against an empty directory. Run points the engine at a streaming assets directory,
 * creates the host object and steps frames until the demo finishes; the tests then judge it by its
 * log lines, its host's transform and its domain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launchers/ILRuntimeDemo.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "platform/hotfix/AppDomain.h"
#include "tests/common/LogCapture.h"
#include "tests/launchers/HostFixture.h"

using Kor::KorMGSDK::ILRuntimeDemo;

namespace {

class HotfixDemo : public ::testing::Test {
  protected:
    void SetUp() override { eng::Engine::Reset(); }
    void TearDown() override {
        // Run replaces this static path, so it is put back for whatever runs next in the process.
        eng::Engine::Reset();
        eng::Application::setStreamingAssetsPath(std::string(KOR_BUILD_DIR) + "/data/StreamingAssets");
    }
    ILRuntimeDemo* Run(const std::string& streamingAssets) {
        eng::Application::setStreamingAssetsPath(streamingAssets);
        eng::GameObject* go = eng::GameObject::Create("DemoHost");
        auto* demo = go->AddComponent<ILRuntimeDemo>();
        // Gives up after 50 frames, 0.8 s of engine time, so a stuck routine cannot hang the test;
        // callers must therefore check Finished() first.
        for (int frame = 0; frame < 50 && !demo->Finished(); ++frame) eng::Engine::Step(0.016);
        return demo;
    }
    kor_test::LogCapture log;
};

TEST_F(HotfixDemo, LoadsTheSampleProjectAndRunsItsTest) {
    ILRuntimeDemo* demo = Run(std::string(KOR_BUILD_DIR) + "/data/StreamingAssets");
    ASSERT_TRUE(demo->Finished());
    EXPECT_TRUE(log->Contains("TestMonoBehaviour.RunTest on DemoHost"));
    EXPECT_TRUE(log->Contains("TestMonoBehaviour position (1.0, 2.0, 3.0)"));
    // Reads the host's own transform, so the logged position is confirmed by a real move.
    eng::Vector3 pos = demo->gameObject()->transform()->position();
    EXPECT_FLOAT_EQ(pos.y, 2.0f);
    ASSERT_NE(demo->Domain(), nullptr);
    EXPECT_TRUE(demo->Domain()->Assemblies().at(0).symbolsLoaded);
    EXPECT_TRUE(demo->StreamsOpen());
    // The streams are still open here; demo must not be used afterwards.
    eng::DestroyImmediate(demo);
    eng::Engine::Step(0.016);
}

TEST_F(HotfixDemo, MissingFilesAreReportedAndTheRoutineEnds) {
    auto dir = std::filesystem::path(hosttest::ScratchPath("kor-demo-empty"));
    std::filesystem::create_directories(dir);
    ILRuntimeDemo* demo = Run(dir.string());
    ASSERT_TRUE(demo->Finished());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, ILRuntimeDemo::kLoadFailed));
    EXPECT_GE(log->Entries().size(), 3u);  // both request errors and the load line
    EXPECT_FALSE(log->Contains("TestMonoBehaviour.RunTest"));
}

}  // namespace
