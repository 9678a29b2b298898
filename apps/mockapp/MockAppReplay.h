// mockapp --replay TRACE: plays the host side of a recorded trace to the SDK and checks that the game sends
// what the recording says it sent.
//
// The panel scene starts as in any run (the SDK component joins it), but nothing answers the game: the
// recorded app->sdk texts are handed to the SDK in their order, each once the frame loop has reached its
// recorded frame and every sdk->app text recorded before it has arrived. An answer to a game command gets the
// context id the game gave that command in this run. Each text the game sends is compared with the next
// recorded one (mockapp/TraceReplay.h); the first difference ends the run with status 5, naming the trace
// line and showing both texts. A recorded text the game does not send within kMissingFrames frames of its
// recorded frame is a difference too, and so is a text sent after the recording's last one (watched for
// kTailFrames frames). No login code is fetched: where the recording lists a code's shape the game gets a
// stand-in of that length and alphabet (mockapp/TraceCodes.h), else the code masked as the trace wrote it.
// The replay runs on a fixed step, so a game's timers and routines fall on the frames they fell on in a
// fixed-step recording; a text that a real-time recording has at another frame is reported as a difference
// of frame only. With a game folder of its own, the recorded load events load that folder.
#pragma once

#include <string>

#include "platform/engine/FrameClock.h"

namespace mockapp {

struct ReplayOptions {
    std::string tracePath;       // the recording
    std::string writeTracePath;  // the replay's own trace, when not empty
    std::string gameFolder;  // loaded by the recorded load events instead of their gamePath, when not empty
    std::string dataPath;
    int fps = 60;
    // The clock: --fixed-step when given (clockGiven), else the recording's fixed step, else a fixed step of
    // one frame at the recording's rate. fast runs the frames back to back in every case.
    eng::FrameClock clock;
    bool clockGiven = false;
    double maxSeconds = 600;
    double luaCallBudget = 10;
};

// Runs the replay; the status to exit with: 0 every text matched, 5 a difference, 2 a trace that cannot be
// read (the line is named), 1 a start failure, 3 the time bound.
int RunReplay(const ReplayOptions& options);

}  // namespace mockapp
