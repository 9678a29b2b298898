// Waiting in tests over engine frames: kor_test::WaitUntil with a frame as its step.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/engine/Engine.h"
#include "tests/common/Wait.h"

namespace kor_test {

// One frame of 1/60 s of engine time, then a millisecond of real time, so that transports' threads and peers
// on loopback keep pace with the engine's clock.
inline void StepPacedFrame() {
    eng::Engine::Step(1.0 / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Steps paced frames until done() holds or `seconds` of real time have passed. True when done() held.
inline bool StepFramesUntil(const std::function<bool()>& done, double seconds = 5.0) {
    return WaitUntil(
        done, [] { StepPacedFrame(); },
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
}

}  // namespace kor_test
