#include "platform/hotfix/CallBudget.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/threads.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/engine/Log.h"
#include "platform/hotfix/Runtime.h"

// Exported by the runtime, not declared in its headers: attach for one call and leave GC-safe.
extern "C" void* mono_threads_attach_coop(MonoDomain* domain, void** dummy);
extern "C" void mono_threads_detach_coop(void* cookie, void** dummy);

namespace hotfix::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);

std::atomic<double> gSeconds{0};

// The outermost call of the main thread, under gMutex.
struct Running {
    uint64_t serial = 0;
    bool running = false;
    Clock::time_point start;
    double budget = 0;
    uint64_t aborted = 0;  // the serial of the call the watcher aborted
};
std::mutex gMutex;
Running gCall;
int tDepth = 0;                     // main thread only
uint32_t gMainThreadHandle = 0;     // GC handle of the main thread's managed Thread object
MonoMethod* gAbort = nullptr;       // Thread.Abort()
MonoMethod* gResetAbort = nullptr;  // static Thread.ResetAbort()

MonoMethod* ThreadMethod(const char* name) {
    MonoClass* thread = mono_class_from_name(mono_get_corlib(), "System.Threading", "Thread");
    return thread ? mono_class_get_method_from_name(thread, name, 0) : nullptr;
}

// The first time attaches the thread as a background thread; each time it runs GC-unsafe in the root domain
// for the call and leaves GC-safe, so that collections never wait for it. The runtime copies this frame's
// stack when the thread changes state (as GcUnsafeScope says), so the frame is its own and not instrumented.
__attribute__((noinline, no_sanitize_address)) void RequestAbort() {
    void* stack = nullptr;
    void* cookie = mono_threads_attach_coop(Runtime::RootDomain(), &stack);
    MonoObject* error = nullptr;
    mono_runtime_invoke(gAbort, mono_gchandle_get_target(gMainThreadHandle), nullptr, &error);
    mono_threads_detach_coop(cookie, &stack);
}

// Not attached to the runtime until its first abort request: when a game ends the process (Environment.Exit,
// under full trust) the runtime stops every attached thread first, and a sleeping attached thread holds that
// up (seen with Mono 6.8).
void Watch() {
    while (true) {
        std::this_thread::sleep_for(kPoll);
        std::lock_guard lock(gMutex);
        if (!gCall.running || gCall.aborted == gCall.serial || gCall.budget <= 0) continue;
        if (std::chrono::duration<double>(Clock::now() - gCall.start).count() < gCall.budget) continue;
        gCall.aborted = gCall.serial;
        // Under the lock: the main thread cannot leave the call (and start the next) before the request is
        // made; it waits for the lock GC-safe, so the runtime can suspend it meanwhile.
        RequestAbort();
    }
}

void StartWatcher() {
    static std::once_flag once;
    std::call_once(once, [] {
        gAbort = ThreadMethod("Abort");
        gResetAbort = ThreadMethod("ResetAbort");
        {
            DomainScope scope(Runtime::RootDomain());
            gMainThreadHandle =
                mono_gchandle_new(reinterpret_cast<MonoObject*>(mono_thread_current()), false);
        }
        if (gAbort && gResetAbort) std::thread(&Watch).detach();  // lives as long as the runtime: never ends
    });
}

// Clears an abort still pending on the main thread, once the aborted call has returned. ResetAbort may itself
// receive the pending exception first; a second call then finds nothing to reset.
void ResetAbort() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        DomainScope scope(Runtime::RootDomain());
        MonoObject* error = nullptr;
        mono_runtime_invoke(gResetAbort, nullptr, nullptr, &error);
        if (error == nullptr) return;
    }
}

}  // namespace

void CallBudget::SetSeconds(double seconds) {
    gSeconds.store(seconds > 0 ? seconds : 0);
}

double CallBudget::Seconds() {
    return gSeconds.load();
}

CallBudget::Scope::Scope() {
    if (!Runtime::OnMainThread() || tDepth++ > 0) return;
    const double budget = gSeconds.load();
    if (budget <= 0) return;
    StartWatcher();
    std::lock_guard lock(gMutex);
    ++gCall.serial;
    gCall.running = true;
    gCall.start = Clock::now();
    gCall.budget = budget;
    timed_ = true;
}

CallBudget::Scope::~Scope() {
    if (!Runtime::OnMainThread()) return;
    --tDepth;
    if (!timed_) return;
    bool aborted = false;
    double budget = 0;
    {
        std::lock_guard lock(gMutex);
        gCall.running = false;
        aborted = gCall.aborted == gCall.serial;
        budget = gCall.budget;
    }
    if (!aborted) return;
    ResetAbort();
    char text[96];
    std::snprintf(text, sizeof text, "C# game call ran %g s without returning: stopped by the call budget",
                  budget);
    eng::Log::Error(text);
}

}  // namespace hotfix::detail
