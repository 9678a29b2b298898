/*
 * Destroys the scene on the calling thread while a second thread waits out the time limit. The
 * guard is created before the engine reset and destroyed after it, which calls the waiting thread
 * off; a reset that is still running at the limit ends with the process.
 */
#include "MockAppTeardown.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "MockAppExit.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"

namespace mockapp {

namespace {

// A teardown that has not ended by its deadline ends the process with status 3.
class TeardownDeadline {
  public:
    TeardownDeadline(double seconds, double maxSeconds)
        : thread_([this, seconds, maxSeconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate covers early wakeups, and also a destructor that set done_ before
              // this wait began.
              if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
                  return;
              std::fprintf(stderr, "mockapp: --max-seconds %g exceeded while the scene was torn down\n",
                           maxSeconds);
              Exit(kExitMaxSeconds);
          }) {}
    ~TeardownDeadline() {
        {
            // Setting done_ under the mutex keeps the notification from falling between the
            // waiter's test and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    TeardownDeadline(const TeardownDeadline&) = delete;
    TeardownDeadline& operator=(const TeardownDeadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last because members are initialized in this order: the thread uses the other three
    // as soon as it starts.
    std::thread thread_;
};

// The least time a teardown gets, also when the run itself used up --max-seconds.
constexpr double kMinTeardownSeconds = 2;

}  // namespace

void TearDownScene(double secondsLeft, double maxSeconds) {
    // With 0.5 s left the teardown gets 2 s, with 7 s left it gets 7 s.
    TeardownDeadline deadline(std::max(secondsLeft, kMinTeardownSeconds), maxSeconds);
    if (size_t queued = eng::QueuedDeliveries())
        eng::Log::Warning("mockapp quit: " + std::to_string(queued) +
                          " deliveries queued for the next frame are dropped");
    eng::Engine::Reset();
}

}  // namespace mockapp
