// The mock host's exit statuses, and the way a run ends the process.
//
// 0 done, 2 bad arguments or a bad script line, 3 --max-seconds exceeded (between frames, or by the watchdog
// inside a frame that does not return) or one frame ran --max-call-seconds, 4 a wait-log timed out, 1 a
// failure at start (the login-code service, a file that cannot be written), 5 --replay found a difference, 6
// with --fail-on-error when an error line was logged.
#pragma once

namespace mockapp {

constexpr int kExitOk = 0;
constexpr int kExitStartFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitMaxSeconds = 3;
constexpr int kExitWaitLogTimeout = 4;
constexpr int kExitReplayDifference = 5;
constexpr int kExitErrorLogged = 6;

// Flushes standard output and error, then ends the process with code. What is left once the scene is gone
// (the SDK's process-wide state, runtimes, threads) goes with the process.
[[noreturn]] void Exit(int code);

}  // namespace mockapp
