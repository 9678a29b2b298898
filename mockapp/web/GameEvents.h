// What the panel and the watcher read from the protocol trace: the load and destroy events the host sent
// and the answers to them, and the game's login. Main thread only (trace sinks run there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mockapp/MockAppTrace.h"

namespace Kor::MockApp::Web {

struct GameEvent {
    enum class Kind { Load, Destroy, LoadAnswered, DestroyAnswered, LoginAsked, LoginAnswered };
    Kind kind = Kind::Load;
    int64_t mgId = 0;      // Load, Destroy
    std::string gamePath;  // Load
    bool ok = false;       // LoginAnswered
};

// The event a trace record stands for, if any.
std::optional<GameEvent> ReadGameEvent(const TraceRecord& record);

// The game the host last loaded, as the answering service keeps it: the id of the last load event, 0 after
// any destroy event (whichever game it names).
class LoadedGame {
  public:
    void OnRecord(const TraceRecord& record);
    int64_t mgId() const { return mgId_; }
    // The folder of the last load event (kept after a destroy).
    const std::string& gamePath() const { return gamePath_; }
    // "none", "asked", "logged in" or "failed": the current game's login command and its answer.
    const std::string& login() const { return login_; }

  private:
    int64_t mgId_ = 0;
    std::string gamePath_;
    std::string login_ = "none";
};

// The button index (1 to 4) of a sample game id, or 0.
int GameButtonIndex(int64_t mgId);

}  // namespace Kor::MockApp::Web
