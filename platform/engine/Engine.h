// Engine: the world and its frame loop.
//
// One frame (Step):
//   1. frame counter and time advance; frame hooks run; queued messages are delivered;
//      asynchronous scene operations requested earlier complete
//   2. Start of components not started yet
//   3. physics steps: FixedUpdate as many times as the accumulated time holds fixed steps, each followed by
//      the physics step hooks (simulation and contact notifications)
//   4. Update, then resumed routines, then LateUpdate
//   5. end-of-frame hooks, then requested destructions
// Engine state is process-wide and belongs to the main thread (the thread that last called Reset, or first
// used the engine); use from another thread is logged as an error.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/engine/FrameClock.h"

namespace eng {

class Engine {
  public:
    // Runs one frame of dt seconds (dt < 0 counts as 0). A nested call from inside a frame is refused
    // (error).
    static void Step(double dt);
    // Runs frames paced in real time at targetFps (<= 0: 60) until stop() returns true or Application::Quit()
    // was called; each frame's dt is the measured wall time since the previous frame.
    // Runs on the process's frame clock (SetFrameClock; real time until one is set).
    static void Run(double targetFps, const std::function<bool()>& stop = {});
    // The same on the given clock (FrameClock.h): with a fixed step every frame's dt is clock.step, frames
    // are paced one every step (targetFps is then not used), or run back to back when clock.fast.
    static void Run(double targetFps, const std::function<bool()>& stop, const FrameClock& clock);
    // The clock Run uses when none is given; kept across Reset (it is the process's, as its command line).
    static void SetFrameClock(const FrameClock& clock);
    static const FrameClock& frameClock();

    // Functions run at the start of every frame (after time advanced). The id removes it again.
    static int AddFrameHook(std::function<void()> hook);
    static bool RemoveFrameHook(int id);
    // Functions run at the end of every frame, after LateUpdate.
    static int AddEndOfFrameHook(std::function<void()> hook);
    static bool RemoveEndOfFrameHook(int id);
    // Engine subsystems stepped at every physics step, after every component's FixedUpdate (the physics
    // worlds: simulation, then contact notifications). Kept across Reset; the id removes it again.
    static int AddPhysicsStepHook(std::function<void()> hook);
    static bool RemovePhysicsStepHook(int id);

    // Drops the deliveries queued for the next frame (Messages.h), then destroys every object (OnDisable and
    // OnDestroy run, in the order the roots were created) and forgets scenes, hooks, listeners and queued
    // messages, sets time and frame count to 0 and fixedDeltaTime to 0.02, and makes the calling thread the
    // main thread.
    static void Reset();

    static bool InFrame();
    static bool IsMainThread();
    // Live scene objects.
    static size_t GameObjectCount();
};

}  // namespace eng
