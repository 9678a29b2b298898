// The process-wide state of the SDK and of the layers above it (launchers, the mock host), behind one owner.
//
// A layer that keeps state for the whole process registers how to forget it with AddReset, from the source
// file that defines that state (so the registration is linked whenever the state is). A ProcessState scope
// forgets all of it when it starts and again when it ends: a test creates one per test case and drops it
// afterwards, and every registered state then starts as in a fresh process. Programs never create one; their
// state simply lives until exit.
//
// Resets run in rank order (lower first), then in order of registration; the ranks below put the SDK's
// channels before the launchers that hold the games' runtimes. Main thread only; registration may also run
// during static initialisation.
#pragma once

#include <functional>

namespace Kor::KorMGSDK {

class ProcessState {
  public:
    static constexpr int kRankSdk = 0;
    static constexpr int kRankLaunchers = 10;
    static constexpr int kRankHost = 20;

    ProcessState() { ResetAll(); }
    ~ProcessState() { ResetAll(); }
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;

    // Registers one layer's reset; returns true so that it can initialise a namespace-scope constant.
    static bool AddReset(int rank, std::function<void()> reset);
    // Forgets every registered state now.
    static void ResetAll();
};

}  // namespace Kor::KorMGSDK
