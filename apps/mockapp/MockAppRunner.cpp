/*
 * Runs parsed commands one after another between frames, without blocking the caller. Each Advance
 * call lets Waiting check the pending wait, then passes commands from Next to Execute until one
 * starts a wait, the source has nothing to give or the run ends. Commands come from standard input
 * when a reader is given, otherwise from the fixed list. A wait is kept as a kind plus a target
 * frame, time or deadline, so that a later call can pick it up.
 */
#include "MockAppRunner.h"

#include <cstdio>
#include <utility>

#include "MockAppExit.h"
#include "MockAppPress.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"

namespace mockapp {

using Kor::MockApp::MockAppTrace;

Runner::Runner(std::vector<ScriptCommand> commands, bool settleBetween, StdinReader* input, LineWatch* watch)
    : commands_(std::move(commands)), settleBetween_(settleBetween), input_(input), watch_(watch) {}

bool Runner::Advance() {
    if (done_) return true;
    if (eng::Time::frameCount() < 2) return false;  // the panel and the SDK start on the first two frames
    while (!done_) {
        // Returning false hands the frame back with the wait still pending. Commands that start no
        // wait run back to back in one frame, and so does whatever follows wait 0, whose target is
        // the current frame.
        if (Waiting()) return false;
        std::optional<ScriptCommand> next = Next();
        if (!next) return done_;
        Execute(*next);
    }
    return true;
}

bool Runner::Waiting() {
    switch (wait_) {
        case Wait::None:
            return false;
        case Wait::Frames:
            if (eng::Time::frameCount() < targetFrame_) return true;
            break;
        case Wait::Seconds:
            if (eng::Time::time() < targetTime_) return true;
            break;
        case Wait::Log:
            if (watch_->Consume(waitText_)) break;
            if (eng::Time::realtimeSinceStartup() >= deadline_) {
                Fail(kExitWaitLogTimeout, "line " + std::to_string(waitLine_) + ": wait-log timed out: \"" +
                                              waitText_ + "\" was not logged");
                // Still reports waiting, so no further command runs; done_ ends the run on the
                // next Advance.
                return true;
            }
            return true;
        case Wait::Settle:
            // Until no login-code request is in flight, then two more frames.
            if (eng::WebRequest::InFlightCount() > 0) {
                // Moved on while requests are in flight, so the two frames count from the last
                // check that saw one: seen on frame 100, go on at 102.
                targetFrame_ = eng::Time::frameCount() + 2;
                return true;
            }
            if (eng::Time::frameCount() < targetFrame_) return true;
            break;
    }
    wait_ = Wait::None;
    return false;
}

std::optional<ScriptCommand> Runner::Next() {
    if (input_) {
        while (true) {
            bool eof = false;
            std::optional<std::string> line = input_->Take(eof);
            if (!line) {
                if (eof && !keepRunning_) done_ = true;
                return std::nullopt;
            }
            ++inputLine_;
            std::optional<ScriptError> error;
            std::optional<ScriptCommand> cmd = ParseScriptLine(*line, inputLine_, error);
            if (error) {
                std::fprintf(stderr, "line %d: %s (type help for the commands)\n", error->line,
                             error->message.c_str());
                MockAppTrace::LogLine("refused",
                                      "line " + std::to_string(error->line) + ": " + error->message);
                // A bad line typed in does not end the run; the next queued line is tried within
                // the same frame.
                continue;
            }
            if (cmd) return cmd;
        }
    }
    if (index_ < commands_.size()) {
        // Settling takes two passes: the first starts the wait and returns nothing, the second
        // finds settled_ set, clears it and hands out the command. The first command needs none,
        // as nothing ran before it.
        if (settleBetween_ && index_ > 0 && !settled_) {
            settled_ = true;
            StartSettle();
            return std::nullopt;
        }
        settled_ = false;
        return commands_[index_++];
    }
    // One last settle lets requests begun by the final command finish before the run ends.
    if (!finalSettle_) {
        finalSettle_ = true;
        StartSettle();
        return std::nullopt;
    }
    if (!keepRunning_) done_ = true;
    return std::nullopt;
}

void Runner::StartSettle() {
    wait_ = Wait::Settle;
    targetFrame_ = eng::Time::frameCount() + 2;
}

// Ends the run with code, except that bad input typed interactively is only reported. A wait-log
// time-out ends even an interactive run.
void Runner::Fail(int code, const std::string& message) {
    std::fprintf(stderr, "mockapp: %s\n", message.c_str());
    MockAppTrace::LogLine("refused", message);
    if (input_ && code == kExitBadInput) return;  // interactive: report and go on
    exitCode_ = code;
    done_ = true;
}

void Runner::Execute(const ScriptCommand& cmd) {
    switch (cmd.kind) {
        case ScriptCommand::Kind::Press:
            if (PressButton(cmd.text) == PressResult::NoSuchButton)
                Fail(kExitBadInput, "line " + std::to_string(cmd.line) + ": no button named " + cmd.text +
                                        ButtonHint(cmd.text));
            return;
        case ScriptCommand::Kind::WaitFrames:
            wait_ = Wait::Frames;
            targetFrame_ = eng::Time::frameCount() + cmd.frames;
            return;
        case ScriptCommand::Kind::WaitSeconds:
            wait_ = Wait::Seconds;
            targetTime_ = eng::Time::time() + cmd.seconds;
            return;
        case ScriptCommand::Kind::WaitLog:
            wait_ = Wait::Log;
            waitText_ = cmd.text;
            waitLine_ = cmd.line;
            // Taken from realtimeSinceStartup, the clock Waiting compares it with, not from the
            // time() that a wait in seconds uses.
            deadline_ = eng::Time::realtimeSinceStartup() + cmd.seconds;
            return;
        case ScriptCommand::Kind::Event:
            Kor::MockApp::MockAppKorFSTAPP::notifyStateChange(cmd.text, cmd.json);
            return;
        case ScriptCommand::Kind::Help:
            std::fputs(ScriptHelp(), stdout);
            std::fputs(ButtonAndEventHelp().c_str(), stdout);
            std::fflush(stdout);
            return;
        case ScriptCommand::Kind::Quit:
            done_ = true;
            return;
    }
}

}  // namespace mockapp
