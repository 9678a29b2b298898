/*
 * Checks how KorFSMAPP handles events from the host: the state selects one callback slot, the
 * callback runs with the payload, and a success answer with the same ctxId and state goes back
 * through the recording bridge. A state without a slot of its own goes to the general state-change
 * slot, except the load state, which calls nothing. An empty slot is still answered; a callback
 * that throws is not. A destroy event empties the slots once its callback has run.
 */
#include <gtest/gtest.h>

#include "BridgeRecorder.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;

class EventChannel : public sdktest::BridgeTest {
  protected:
    void Send(int64_t ctxId, const std::string& state, const std::string& data = R"({"d":1})") {
        channel.OnAppCustomCommandEvent(AppCustomCommandEventModel(ctxId, state, data));
    }
    KorFSMAPP channel;
    std::vector<std::string> calls;
    EventCallback Record(const std::string& name) {
        return [this, name](const std::string& data) { calls.push_back(name + ":" + data); };
    }
};

TEST_F(EventChannel, DispatchesEachStateToItsSlotAndAnswersSuccess) {
    channel.setOnNotifyNetStatus(Record("net"));
    channel.setOnUpdateCode(Record("code"));
    channel.setOnPauseGame(Record("pause"));
    channel.setOnResumeGame(Record("resume"));
    channel.setOnNotifyDestroyGame(Record("destroy"));
    channel.setOnStateChange(
        [this](const std::string& s, const std::string& d) { calls.push_back(s + "|" + d); });
    // Matching is exact, so the upper-case and the empty state fall through to the state-change
    // slot. The load state is answered without a call, hence eight answers but seven calls.
    // Destroy is left out because it would empty the slots.
    const char* states[] = {"a2ms-notify-net-status",
                            "a2ms-update-code",
                            "a2ms-notify-pause-game",
                            "a2ms-notify-resume-game",
                            "app_common_self_in",
                            "A2MS-NOTIFY-PAUSE-GAME",
                            "",
                            "a2ms-notify-load-game"};
    int64_t id = 10;
    for (const char* s : states) Send(id++, s);
    EXPECT_EQ(calls, (std::vector<std::string>{"net:{\"d\":1}", "code:{\"d\":1}", "pause:{\"d\":1}",
                                               "resume:{\"d\":1}", "app_common_self_in|{\"d\":1}",
                                               "A2MS-NOTIFY-PAUSE-GAME|{\"d\":1}", "|{\"d\":1}"}));
    ASSERT_EQ(answers.size(), std::size(states));
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].ctxId, static_cast<int64_t>(10 + i));
        EXPECT_EQ(answers[i].state, states[i]);
        EXPECT_EQ(answers[i].dataJson, R"({"retCode":0, "retMsg":"success"})");
    }
    EXPECT_TRUE(log->Contains("KorMGSDK KorFSMAPP setOnPauseGame"));
}

TEST_F(EventChannel, EmptySlotsAreLoggedAndStillAnswered) {
    Send(1, "a2ms-notify-pause-game");
    Send(2, "whatever");
    Send(3, "a2ms-notify-load-game");
    EXPECT_TRUE(log->Contains(
        "KorMGSDK KorFSMAPP HandlekApp2MgStateNotifyPauseGame Game not implement onPauseGame callback"));
    EXPECT_TRUE(
        log->Contains("KorMGSDK KorFSMAPP HandleOnStateChange Game not implement onStateChange callback"));
    // The load state has no slot to be missing, so nothing is logged for it.
    EXPECT_FALSE(log->Contains("onNotifyLoadGame"));
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(EventChannel, DestroyRunsTheCallbackThenResetsEverySlot) {
    channel.setOnPauseGame(Record("pause"));
    channel.setOnNotifyDestroyGame(Record("destroy"));
    Send(1, "a2ms-notify-destroy-game", R"({"mgId":1})");
    Send(2, "a2ms-notify-pause-game");
    // The first destroy emptied its own slot as well, so this second one finds no callback but is
    // answered all the same.
    Send(3, "a2ms-notify-destroy-game");
    EXPECT_EQ(calls, (std::vector<std::string>{R"(destroy:{"mgId":1})"}));
    EXPECT_TRUE(log->Contains("ResetActions"));
    EXPECT_TRUE(log->Contains("HandlekApp2MgStateNotifyPauseGame Game not implement onPauseGame callback"));
    EXPECT_TRUE(
        log->Contains("HandlekApp2MgStateNotifyDestroyGame Game not implement onNotifyDestroyGame callback"));
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(EventChannel, SettingTwiceKeepsTheSecondAndNoneEmpties) {
    channel.setOnResumeGame(Record("first"));
    channel.setOnResumeGame(Record("second"));
    Send(1, "a2ms-notify-resume-game", "x");
    channel.setOnResumeGame(nullptr);
    Send(2, "a2ms-notify-resume-game", "y");
    EXPECT_EQ(calls, (std::vector<std::string>{"second:x"}));
}

TEST_F(EventChannel, AThrowingCallbackSkipsResetAndAnswer) {
    channel.setOnPauseGame(Record("pause"));
    channel.setOnNotifyDestroyGame([](const std::string&) { throw std::runtime_error("boom"); });
    // Reset and answer come after the callback, so an exception from it leaves the host unanswered
    // and the other slots filled.
    EXPECT_THROW(Send(1, "a2ms-notify-destroy-game"), std::runtime_error);
    EXPECT_TRUE(answers.empty());
    Send(2, "a2ms-notify-pause-game");  // not reset
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(EventChannel, ACallbackMayReplaceItsOwnSlot) {
    channel.setOnPauseGame([this](const std::string& d) {
        // This empties the slot that holds the running lambda, which goes on to use its captured
        // this. The dispatch must therefore keep the function alive until the call returns, for
        // instance by calling a copy.
        channel.setOnPauseGame(nullptr);
        calls.push_back("once:" + d);
    });
    Send(1, "a2ms-notify-pause-game", "a");
    Send(2, "a2ms-notify-pause-game", "b");
    EXPECT_EQ(calls, (std::vector<std::string>{"once:a"}));
}
