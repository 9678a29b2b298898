// How the frame loop advances engine time.
//
// Real time (the default): each frame's step is the wall time measured since the previous frame, and frames
// are paced to the target rate. A fixed step: each frame advances engine time (Time::time, deltaTime, the
// physics accumulator, timed waits of routines) by exactly `step` seconds whatever the frame took, so a run
// of the same inputs takes the same frames. Fixed-step frames are paced one every `step` seconds of wall
// time, or run back to back with `fast` (a 60-second scenario then ends as soon as the machine gets through
// its frames). Wall-clock I/O (HTTP, sockets) is not affected: a frame that waits for it is just another
// frame.
#pragma once

#include <string>
#include <string_view>

namespace eng {

struct FrameClock {
    double step = 0;  // seconds a frame; 0 = real time
    bool fast = false;

    bool fixed() const { return step > 0; }
    // "real" or "fixed 0.0166667" (fast is not part of it: it changes the pacing only).
    std::string Describe() const;
};

// Reads a step given as seconds ("0.016667") or as a fraction ("1/60"). False for anything else, zero,
// a negative or non-finite value, or a step longer than 10 s.
bool ParseFixedStep(std::string_view text, double& seconds);

}  // namespace eng
