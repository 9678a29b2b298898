// The run's time bound, enforced from a thread of its own: when the run is still going some time after its
// bound, the watchdog ends the process with the bound's status, even while the main thread is stuck inside a
// frame (a game that never returns). Its line on standard error names what was running: each Lua game inside
// a call, with the script line where its hook saw it, or that no line could be seen (JIT-compiled code runs
// no hooks).
#pragma once

#include <string>

namespace mockapp {

class Watchdog {
  public:
    // Starts the thread: after `seconds` (plus a short grace that lets the frame loop end the run itself
    // between frames) it writes "mockapp: <what> exceeded inside a frame: ..." and exits with `status`.
    // Once per process; the thread lives until the process ends.
    static void Start(double seconds, int status, std::string what);
    // Bounds one frame (a game call that never returns, whatever the run's bound is, a day under --panel):
    // when no Beat() came for `seconds` it writes "mockapp: --max-call-seconds <s> exceeded inside a frame:
    // ..." and exits with `status`. Once per process.
    static void LimitFrames(double seconds, int status);
    // The frame loop's sign of life, once a frame (main thread).
    static void Beat();
};

}  // namespace mockapp
