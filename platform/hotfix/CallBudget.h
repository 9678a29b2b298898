// CallBudget: the time a call from the main thread into managed code may run, as the Lua runtime has.
//
// A watcher thread (started with the first timed call) sees the outermost call from the main thread; once it
// has run longer than the budget, the watcher asks the runtime to abort the main thread (Thread.Abort). The
// call then ends with System.Threading.ThreadAbortException, which InvokeManaged reports like any managed
// exception, and the scope logs "C# game call ran N s without returning: stopped by the call budget". Once
// the call has returned, the abort is reset so that the next call runs normally.
//
// What the runtime allows: Thread.Abort suspends the target thread (a signal, under the default hybrid
// suspend policy) and, when it is in managed code, redirects it to raise the exception there, so a loop that
// neither calls nor allocates is stopped too (JIT and interpreter). The runtime holds an abort back while the
// thread runs a finally block, or a catch block under the hybrid policy, and the interpreter never delivers
// it into a loop with an empty body: such a loop outlives the budget, so a host keeps its own bound as well
// (mockapp --max-call-seconds). A game can catch the exception only until
// the end of its catch block (it is raised again there); Thread.ResetAbort would cancel it, and a contained
// game may not call it (AssemblyPolicy.h).
#pragma once

namespace hotfix::detail {

class CallBudget {
  public:
    // Seconds (0: none). Read when an outermost call starts; any thread.
    static void SetSeconds(double seconds);
    static double Seconds();

    // Brackets one call into managed code; the outermost one on the main thread is timed. Constructed and
    // destroyed outside any GC-unsafe region (the watcher may be suspending the thread meanwhile).
    class Scope {
      public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        bool timed_ = false;
    };
};

}  // namespace hotfix::detail
