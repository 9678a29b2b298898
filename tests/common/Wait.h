// Waiting in tests for something another thread (or a run of frames) brings about: the condition is checked
// until it holds or the deadline passes, so a test never waits longer than it must and never hangs.
#pragma once

#include <chrono>
#include <thread>

namespace kor_test {

// Checks done(); while it does not hold and the limit has not passed, runs step() (a frame, a queue pass, a
// poll of transfers) and checks again, giving the other threads the processor for a moment between rounds.
// True when done() held.
template <class Done, class Step>
bool WaitUntil(Done&& done, Step&& step, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return WaitUntil(
        done, [] {}, limit);
}

}  // namespace kor_test
