/*
 * Turns the stream of trace records into warnings about how a game uses the protocol. OnRecord
 * sorts the records: game commands go to CheckCommand, event answers clear an entry of
 * unanswered_, and app events add one and drive the load and destroy state. Tick has to run
 * between frames, because it takes whatever is still unanswered as never to be answered; it also
 * checks the destroy deadline, which an app event sets and a command clears. Finish makes the last
 * checks for a run that ends before that deadline.
 */
#include "MockAppStrictLint.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MockAppScript.h"
#include "mockapp/PayloadLint.h"
#include "platform/engine/Log.h"
#include "platform/engine/OutsideJson.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/KorMGSDK.h"

namespace mockapp {

using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;

namespace {

// A warning of the --strict protocol lint: logged (so it is also in the trace).
void Lint(const std::string& message) {
    eng::Log::Warning("mockapp --strict: " + message);
}

}  // namespace

void StrictLint::OnRecord(const TraceRecord& r) {
    if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallGameCommand) {
        CheckCommand(r);
        return;
    }
    if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallEventCallback) {
        // Erasing an id that is not listed has no effect, so an answer to an event that was not
        // tracked is simply ignored.
        unanswered_.erase(r.ctxId);
        return;
    }
    if (r.dir != TraceRecord::Dir::AppToSdk || r.name != MockAppTrace::kEntryAppEvent || !r.json) return;
    rapidjson::Document doc;
    eng::ParseOutsideJson(doc, *r.json);
    if (!doc.IsObject() || !doc.HasMember("state") || !doc["state"].IsString()) return;
    std::string state = doc["state"].GetString();
    // An event without an integer ctx_id is not tracked, and a second event with the same id
    // replaces the first.
    if (doc.HasMember("ctx_id") && doc["ctx_id"].IsInt64()) unanswered_[doc["ctx_id"].GetInt64()] = state;
    using Kor::KorMGSDK::FSMCommonState;
    // The game counts as running from the load event on, not from its own report that loading is
    // done. The return also keeps the load event out of the callback check below.
    if (state == FSMCommonState::kApp2MgStateNotifyLoadGame) {
        gameRunning_ = true;
        return;
    }
    if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame) {
        // A destroy event in frame 300 makes the report due by frame 420. There is no return here:
        // gameRunning_ stays true until the report or the deadline, so the destroy event needs a
        // callback too.
        if (gameRunning_) destroyDue_ = r.frame + kDestroyFrames;
    }
    Kor::KorMGSDK::KorFSMAPP* events = Kor::KorMGSDK::KorMGSDK::FSMAPP();
    if (gameRunning_ && events && !events->HasCallbackFor(state))
        Lint("the game registered no callback for the app event " + state + " (frame " +
             std::to_string(r.frame) + "); it is answered but the game does not see it");
}

void StrictLint::Tick(long frame) {
    // Between frames every event delivered in the last one has been answered, unless a callback of the
    // game threw: the SDK then sends no answer.
    for (const auto& [ctx, state] : unanswered_)
        Lint("the game's callback threw while handling the app event " + state + " (ctx_id " +
             std::to_string(ctx) + "): the SDK sent the host no answer");
    unanswered_.clear();
    // Zero means that no destroy is pending. Clearing the deadline afterwards makes the warning
    // come once.
    if (destroyDue_ > 0 && frame >= destroyDue_) {
        Lint("the game did not complete its destroy: no m2as-game-destroy-completed within " +
             std::to_string(kDestroyFrames) +
             " frames of a2ms-notify-destroy-game (send it through notifyGameStateChange from the destroy "
             "callback)");
        destroyDue_ = 0;
        gameRunning_ = false;
    }
}

void StrictLint::Finish() {
    // Frame 0 cannot reach a deadline above 0, so this call reports unanswered events only; a
    // pending destroy gets its own wording below.
    Tick(0);
    if (destroyDue_ > 0)
        Lint("the game did not complete its destroy before the run ended: no m2as-game-destroy-completed");
    destroyDue_ = 0;
}

void StrictLint::CheckCommand(const TraceRecord& r) {
    using Kor::KorMGSDK::FSMCommonState;
    static const std::vector<std::string> kKnown = {
        FSMCommonState::kMg2AppStateGetNetStatus,
        FSMCommonState::kMg2AppStateGetGameViewInfo,
        FSMCommonState::kMg2AppStateGetGameCfg,
        FSMCommonState::kMg2AppStateVibrate,
        FSMCommonState::kMg2AppStateGetSDKInfo,
        FSMCommonState::kMg2AppStateGetState,
        FSMCommonState::kMg2AppStateNotifyGameLoadStarted,
        FSMCommonState::kMg2AppStateNotifyGameLoadCompleted,
        FSMCommonState::kMg2AppStateNotifyGameStarted,
        FSMCommonState::kMg2AppStateSetDebug,
        FSMCommonState::kMg2AppStateMGLog,
        FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady,
        FSMCommonState::kMg2AppStateGameAsr,
        FSMCommonState::kMg2AppStateGameDestroyCompleted,
        FSMCommonState::kMg2AppStateLogin,
        FSMCommonState::kMg2AppStateExpireCode,
    };
    // A command without a state is treated as one with an empty state, which the check below
    // reports unless the command is "player".
    const std::string state = r.state.value_or("");
    const std::string what = "command " + state + " (ctx_id " + std::to_string(r.ctxId) + ")";
    // The report settles the destroy whether or not one was due, and app events need no callback
    // again until the next load event.
    if (state == FSMCommonState::kMg2AppStateGameDestroyCompleted) {
        destroyDue_ = 0;
        gameRunning_ = false;
    }
    // Game states and player states of the game's own vocabulary travel as they are; m2as- states are the
    // host's and must be among them.
    const bool own = r.cmd && *r.cmd == "player";
    // rfind with position 0 tests for a prefix. "m2as-abc" is not in the list and has the host's
    // prefix, so it is reported; "round-2" has neither prefix and passes.
    if (!own && std::find(kKnown.begin(), kKnown.end(), state) == kKnown.end() &&
        (state.rfind("m2as-", 0) == 0 || state.rfind("a2ms-", 0) == 0 || state.empty())) {
        Lint("unknown state in " + what + DidYouMean(state, kKnown));
    }
    // The payload is linted even when the state was just reported as unknown.
    if (!r.dataJson) return;
    for (const std::string& finding : Kor::MockApp::LintPayload(state, what, *r.dataJson)) Lint(finding);
}

}  // namespace mockapp
