// Engine time. Frame time advances by the frame's step; during a physics step time() and deltaTime() report
// the fixed clock (fixedTime(), fixedDeltaTime()), as engines do.
#pragma once

namespace eng {

class Time {
  public:
    static double time();
    static double deltaTime();
    static double unscaledTime() { return time(); }
    static double fixedTime();
    static double fixedDeltaTime();
    // Physics step length in seconds; non-positive or non-finite values are refused (warning).
    static void setFixedDeltaTime(double seconds);
    static bool inFixedTimeStep();
    // Number of frames started since Engine::Reset (the first frame is 1).
    static long frameCount();
    // Wall-clock seconds since the process started.
    static double realtimeSinceStartup();
};

}  // namespace eng
