// Records what crosses the host bridge and captures the engine log, for the SDK core's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"
#include "tests/common/LogCapture.h"

namespace sdktest {

struct SentCommand {
    int64_t ctxId;
    std::string cmd, param, state, dataJson;
};
struct SentAnswer {
    int64_t ctxId;
    std::string state, dataJson;
};

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelDebug);
        // Creating the scope runs the registered resets at once, so the listeners are set after
        // it, where those resets cannot undo them.
        processState.emplace();
        Kor::KorMGSDK::NativeBridge::SetListeners(
            [this](int64_t ctxId, const std::string& cmd, const std::string& param, const std::string& state,
                   const std::string& dataJson) {
                commands.push_back({ctxId, cmd, param, state, dataJson});
            },
            [this](int64_t ctxId, const std::string& state, const std::string& dataJson) {
                answers.push_back({ctxId, state, dataJson});
            });
    }
    void TearDown() override {
        // Both listeners hold a pointer to this fixture, so they are removed while it still
        // exists; a later send would otherwise write into destroyed vectors.
        Kor::KorMGSDK::NativeBridge::SetListeners(nullptr, nullptr);
        Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelDebug);
    }

    // Empty until SetUp, so the scope starts there. Declared first, it is destroyed last: its
    // closing resets run after the recordings are gone.
    std::optional<Kor::KorMGSDK::ProcessState> processState;
    kor_test::LogCapture log;
    std::vector<SentCommand> commands;
    std::vector<SentAnswer> answers;
};

// Collects the calls of a game callback.
struct CallbackRecord {
    std::vector<std::pair<bool, std::string>> calls;
    // The callback keeps a pointer to this record, so the record must stay in place and outlive
    // every copy of it.
    Kor::KorMGSDK::GameCallback Callback() {
        return [this](bool ok, const std::string& json) { calls.emplace_back(ok, json); };
    }
};

}  // namespace sdktest
