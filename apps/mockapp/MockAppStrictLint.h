// mockapp --strict: the protocol lint for authors. Watches what crosses the host boundary and warns about
// what a real host would reject or what a game would wait for in vain; each finding is a warning line
// "mockapp --strict: ..." (so it is also in the trace).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mockapp/MockAppTrace.h"

namespace mockapp {

class StrictLint {
  public:
    // Within this many frames after a destroy event the game should report m2as-game-destroy-completed.
    static constexpr long kDestroyFrames = 120;

    void OnRecord(const Kor::MockApp::TraceRecord& r);
    // Once per frame.
    void Tick(long frame);
    // At the end of the run.
    void Finish();

  private:
    void CheckCommand(const Kor::MockApp::TraceRecord& r);

    bool gameRunning_ = false;
    long destroyDue_ = 0;
    std::map<int64_t, std::string> unanswered_;  // app events without an answer yet, by ctx id
};

}  // namespace mockapp
