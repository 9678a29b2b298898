// A host that answers inside the bridge's call, with a game that asks again from every answer: the bridge
// bounds the nesting and hands the rest over frame by frame, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeRecorder.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSTMG.h"

using namespace Kor::KorMGSDK;
using eng::LogSeverity;

namespace {

class ReentrantBridge : public sdktest::BridgeTest {
  protected:
    void SetUp() override {
        BridgeTest::SetUp();
        eng::Engine::Reset();
        // Answers at once, straight into the channel, without the engine's message delivery.
        NativeBridge::SetListeners(
            [this](int64_t ctxId, const std::string&, const std::string&, const std::string& state,
                   const std::string&) {
                journal.push_back("command " + std::to_string(ctxId));
                channel.OnGameCustomCommandCallback(GameCustomCommandCallbackModel(ctxId, true, state, "{}"));
            },
            [this](int64_t ctxId, const std::string&, const std::string&) {
                journal.push_back("event answer " + std::to_string(ctxId));
            });
        channel.HandleLoadGame(LoadGameModel(9, 1, "/g"));
    }
    void TearDown() override {
        eng::Engine::Reset();
        BridgeTest::TearDown();
    }

    void Login() {
        channel.login([this](bool ok, const std::string&) {
            answered.push_back(ok ? static_cast<int>(answered.size()) + 1 : -1);
            if (static_cast<int>(answered.size()) < kRounds) Login();
        });
    }

    static constexpr int kRounds = 150;
    KorFSTMG channel;
    std::vector<std::string> journal;
    std::vector<int> answered;
};

TEST_F(ReentrantBridge, NestedCommandsPastTheLimitGoOutNextFrameInOrder) {
    Login();
    ASSERT_EQ(answered.size(), static_cast<size_t>(eng::kMaxNestedDeliveries));
    EXPECT_TRUE(
        log->Contains(LogSeverity::Warning,
                      "KorMGSDK NativeBridge SendGameCustomCommand ctxId = 65 state = m2as-login nested 64 "
                      "deep, queued for the next frame"));
    // An event answer sent meanwhile waits behind the queued command.
    NativeBridge::SendAppCustomCommandEventCallback(500, "a2ms-notify-net-status", "{}");
    EXPECT_EQ(journal.back(), "command 64");

    for (int frame = 0; frame < 10 && answered.size() < kRounds; ++frame) eng::Engine::Step(0.01);
    ASSERT_EQ(answered.size(), static_cast<size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(answered[i], i + 1);

    std::vector<std::string> want;
    for (int id = 1; id <= kRounds; ++id) {
        want.push_back("command " + std::to_string(id));
        if (id == 65) want.push_back("event answer 500");
    }
    EXPECT_EQ(journal, want);
}

}  // namespace
