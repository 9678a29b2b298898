// The embedded IL runtime (Mono): started once per process, never restarted.
//
// Start-up order matters and is fixed here: execution mode, JIT options (no inlining, so that every frame
// shows in stack traces), debug info (line numbers), configuration, then the root domain. Internal calls can
// only be registered after that, which is why everything that registers them calls EnsureStarted() first.
//
// The runtime is never shut down: Mono cannot be started again after cleanup, and any Mono call made after it
// (for example from a static destructor) aborts the process. The operating system reclaims it at exit.
//
// Threads: the thread that starts the runtime is attached. Any other thread must call AttachCurrentThread()
// before it touches a domain; it is attached to the root domain (attaching to a game domain makes unloading
// that domain hang) and left GC-safe, so that parking it on a lock does not stall collections.
//
// Threads that managed code starts itself: an exception that escapes one is logged as an error with its
// managed stack and ends that thread only; the host and the game's other code go on. (The runtime's default
// would end the process.) On the main thread and the finalizer thread there is no thread to end: the runtime
// aborts as before, after the line is logged.
//
// At process exit (static destructors) nothing here calls into the runtime any more: domains still alive are
// left to the operating system, as the runtime itself is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

typedef struct _MonoDomain MonoDomain;

namespace hotfix {

class Runtime {
  public:
    // Selects interpretation instead of JIT compilation. Only valid before the runtime starts; afterwards a
    // request for the other mode throws std::logic_error. The environment variable KOR_HOTFIX_INTERP=1
    // selects the interpreter as well when no explicit choice was made.
    static void SetInterpreterMode(bool interpreter);
    // Starts the runtime on the first call (from the main thread); later calls do nothing.
    static void EnsureStarted();
    static bool Started();
    // The mode in effect (or the one that will be used, before start).
    static bool InterpreterMode();
    // "jit" or "interpreter".
    static std::string ModeName();
    static MonoDomain* RootDomain();
    // Whether the runtime's debug support (line numbers from symbol files) is on; it is, once started.
    static bool DebugEnabled();

    // Attaches the calling thread (root domain, GC-safe). Idempotent per thread.
    static void AttachCurrentThread();
    static bool CurrentThreadAttached();
    // Whether the calling thread is the one that started the runtime (the engine's main thread).
    static bool OnMainThread();

    // GC handles held by this layer, across all domains (for leak checks).
    static size_t LiveHandleCount();
    // Runs a full collection.
    static void CollectGarbage();
    // True once the process has begun to exit (static destruction); set by a handler registered at start.
    static bool Exiting();
    // The most the managed heap may hold, all domains together (bytes, 0 = no limit): the runtime's GC takes
    // one limit per process (SGen's max-heap-size, passed as a JIT option), so it is set before start;
    // afterwards a different value throws std::logic_error. Past it an allocation throws
    // System.OutOfMemoryException in the game, and the call's end logs "C# game stopped for memory: ...".
    static void SetHeapLimit(size_t bytes);
    static size_t HeapLimit();
    // The per-call budget of calls from the main thread into managed code (seconds, 0 = none; CallBudget.h).
    static void SetCallBudget(double seconds);
};

namespace detail {

// Throws std::logic_error when the runtime is not started or the calling thread is not attached: a Mono call
// from such a thread would abort the process.
void RequireCallableThread();

// Runs the scope in a GC-unsafe region. Threads sit GC-safe between runtime calls, and internal calls are
// entered GC-safe too; anything that allocates managed memory (strings, arrays, boxes, exceptions) may start
// a collection, which aborts the process from that state. Nesting is allowed (an inner scope does nothing).
class GcUnsafeScope {
  public:
    GcUnsafeScope() noexcept;
    ~GcUnsafeScope();
    GcUnsafeScope(const GcUnsafeScope&) = delete;
    GcUnsafeScope& operator=(const GcUnsafeScope&) = delete;

  private:
    void* cookie_ = nullptr;
};

// Makes a domain current for the lifetime of the scope and restores the previous one. The scope is also a
// GC-unsafe region (see GcUnsafeScope), since everything done inside touches managed objects. Everything that
// loads or resolves metadata of a game must run with that game's domain current.
//
// Every call into managed code of a domain runs inside a DomainScope of that domain, so the scopes open on a
// thread tell which domains have frames on that thread's stack (DomainActiveOnThisThread). Work that must not
// run while such frames exist (unloading the domain) is deferred with DeferUntilDomainLeft and runs when the
// outermost scope of that domain on this thread closes.
class DomainScope {
  public:
    explicit DomainScope(MonoDomain* domain);
    ~DomainScope();
    DomainScope(const DomainScope&) = delete;
    DomainScope& operator=(const DomainScope&) = delete;

  private:
    GcUnsafeScope unsafe_;
    MonoDomain* domain_;
    MonoDomain* previous_;
    bool switched_;
};

// Whether a DomainScope of the domain is open on the calling thread.
bool DomainActiveOnThisThread(MonoDomain* domain);
// Runs action when the last DomainScope of the domain on the calling thread closes (or at once when none is
// open). A later call for the same domain replaces the pending action.
void DeferUntilDomainLeft(MonoDomain* domain, std::function<void()> action);

void CountHandle(int delta);

}  // namespace detail
}  // namespace hotfix
