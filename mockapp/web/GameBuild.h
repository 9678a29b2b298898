// Rebuilds a C# game's folder before the watcher reloads it, as `korgame build DIR` does (it runs that
// program: the C# compiler against the SDK's assembly, the entry check, the staged .bytes files), without
// holding up the frame loop: Start runs it in the background, Poll says when it is over.
//
// A folder holds a C# game when it has .cs sources and no main.lua (as `korgame run` decides).
// Main thread only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace Kor::MockApp::Web {

class GameBuild {
  public:
    // What the build printed that is kept for the report (its end: the errors come last).
    static constexpr size_t kMaxOutput = 16 * 1024;

    struct Result {
        bool ok = false;
        std::string output;  // what korgame printed, both streams
    };

    // korgame: the program to run; empty: KOR_MOCKAPP_KORGAME, else `korgame` beside this program.
    explicit GameBuild(std::string korgame = {});
    ~GameBuild();
    GameBuild(const GameBuild&) = delete;
    GameBuild& operator=(const GameBuild&) = delete;

    static bool IsCSharpGame(const std::string& folder);

    // Starts `korgame build folder`; false (Poll then has the reason) when it cannot start.
    bool Start(const std::string& folder);
    // The outcome once the build is over (then reset), or nullopt while it runs or when none was started.
    std::optional<Result> Poll();
    bool running() const { return pid_ > 0; }

  private:
    std::string Program() const;
    void Drain();

    std::string korgame_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::optional<Result> failed_;  // a start that failed, reported by the next Poll
};

}  // namespace Kor::MockApp::Web
