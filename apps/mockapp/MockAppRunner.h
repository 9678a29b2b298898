// The mock host's commands (a script, --press, standard input) run between frames.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "MockAppExit.h"
#include "MockAppLogSinks.h"
#include "MockAppScript.h"
#include "MockAppStdinReader.h"

namespace mockapp {

// Runs the commands between frames.
class Runner {
  public:
    Runner(std::vector<ScriptCommand> commands, bool settleBetween, StdinReader* input, LineWatch* watch);

    // The end of standard input or of the commands does not end the run (--game): quit, --seconds or the
    // game's destroy does.
    void KeepRunning() { keepRunning_ = true; }

    // Called before every frame; true when the run is over (exitCode() tells how).
    bool Advance();
    int exitCode() const { return exitCode_; }

  private:
    bool Waiting();
    std::optional<ScriptCommand> Next();
    void StartSettle();
    void Fail(int code, const std::string& message);
    void Execute(const ScriptCommand& cmd);

    enum class Wait { None, Frames, Seconds, Log, Settle };
    bool keepRunning_ = false;
    std::vector<ScriptCommand> commands_;
    size_t index_ = 0;
    bool settleBetween_;
    bool settled_ = false;
    bool finalSettle_ = false;
    StdinReader* input_;
    LineWatch* watch_;
    int inputLine_ = 0;
    Wait wait_ = Wait::None;
    long targetFrame_ = 0;
    double targetTime_ = 0;
    double deadline_ = 0;
    std::string waitText_;
    int waitLine_ = 0;
    bool done_ = false;
    int exitCode_ = kExitOk;
};

}  // namespace mockapp
