// The one owner of process-wide state: a scope forgets every registered state when it starts and when it
// ends, lower ranks first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/KorFSTMG.h"
#include "sdk/KorMGSDK.h"
#include "sdk/ProcessState.h"

namespace {

using Kor::KorMGSDK::KorFSTMG;
using Kor::KorMGSDK::ProcessState;
using Kor::KorMGSDK::SdkState;

TEST(ProcessState, ForgetsTheSdkStateAtBothEndsOfTheScope) {
    KorFSTMG channel;
    {
        ProcessState scope;
        EXPECT_EQ(channel.AddAction(nullptr), 1);
        EXPECT_EQ(channel.AddAction(nullptr), 2);
        SdkState::Get().isInited = true;
    }
    EXPECT_FALSE(SdkState::Get().isInited);
    EXPECT_EQ(channel.AddAction(nullptr), 1);  // the ids start again after the scope too
    ProcessState scope;
    EXPECT_EQ(channel.AddAction(nullptr), 1);
}

TEST(ProcessState, ResetsRunByRankThenInOrderOfRegistration) {
    static std::vector<std::string> order;
    ProcessState::AddReset(ProcessState::kRankHost, [] { order.push_back("host"); });
    ProcessState::AddReset(ProcessState::kRankSdk, [] { order.push_back("sdk 1"); });
    ProcessState::AddReset(ProcessState::kRankLaunchers, [] { order.push_back("launchers"); });
    ProcessState::AddReset(ProcessState::kRankSdk, [] { order.push_back("sdk 2"); });
    order.clear();
    ProcessState::ResetAll();
    EXPECT_EQ(order, (std::vector<std::string>{"sdk 1", "sdk 2", "launchers", "host"}));
}

}  // namespace
