#include "platform/hotfix/Runtime.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/threads.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/engine/Environment.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/CallBudget.h"
#include "platform/hotfix/ManagedException.h"

namespace hotfix {
namespace detail {
void FlushPendingInternalCalls();  // BindingTable.cpp
}
namespace {

// The execution-engine mode "interpreter only". Mono 6.8 has no name for it in its public headers (it is the
// internal MONO_EE_MODE_INTERP, one past the last AOT mode); later versions call it
// MONO_AOT_MODE_INTERP_ONLY.
constexpr int kInterpreterOnlyMode = 1000;

std::mutex gStartMutex;
std::optional<bool> gRequestedInterpreter;
std::atomic<bool> gStarted{false};
bool gInterpreter = false;
MonoDomain* gRoot = nullptr;
std::atomic<long> gLiveHandles{0};
std::atomic<bool> gExiting{false};
size_t gHeapLimit = 0;  // under gStartMutex
std::thread::id gStartThread;
thread_local bool tAttached = false;

// Domains with a DomainScope open on this thread (innermost last), and work waiting for a domain's last scope
// on this thread to close.
thread_local std::vector<MonoDomain*> tOpenScopes;
thread_local std::vector<std::pair<MonoDomain*, std::function<void()>>> tDeferred;

// An exception escaped a thread that managed code started. The runtime expects this hook not to return;
// ending the faulting thread is the one way on that keeps the process. The main thread and the finalizer
// thread are the runtime's own and cannot end, so for them the runtime aborts after the line is written.
void OnUnhandledException(MonoObject* exception, void*) {
    const bool mainThread = std::this_thread::get_id() == gStartThread;
    // The runtime names its finalizer thread; it exports no other way to recognise it.
    char name[32] = {};
    const bool finalizer =
        pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "Finalizer") == 0;
    std::string text;
    try {
        text = hotfix::DescribeManagedException(exception);
    } catch (...) {
        text = "(the exception could not be read)";
    }
    if (mainThread || finalizer || gExiting.load()) {
        eng::Log::Error(std::string("hotfix: unhandled managed exception on the ") +
                        (mainThread ? "main" : "finalizer") + " thread, the runtime aborts: " + text);
        return;
    }
    eng::Log::Error(
        "hotfix: unhandled exception in a thread of the game; the thread ends, the host goes on: " + text);
    mono_thread_exit();
}

void MarkExiting() {
    gExiting.store(true);
}

bool InterpreterFromEnvironment() {
    return eng::EnvironmentValue("KOR_HOTFIX_INTERP") == "1";
}

}  // namespace

void Runtime::SetInterpreterMode(bool interpreter) {
    std::lock_guard lock(gStartMutex);
    if (gStarted.load()) {
        if (interpreter != gInterpreter)
            throw std::logic_error("hotfix runtime already started in " +
                                   std::string(gInterpreter ? "interpreter" : "jit") +
                                   " mode; the execution mode can only be chosen before start");
        return;
    }
    gRequestedInterpreter = interpreter;
}

void Runtime::EnsureStarted() {
    if (gStarted.load(std::memory_order_acquire)) return;
    std::lock_guard lock(gStartMutex);
    if (gStarted.load()) return;
    gInterpreter = gRequestedInterpreter.value_or(InterpreterFromEnvironment());
    if (gInterpreter) mono_jit_set_aot_mode(static_cast<MonoAotMode>(kInterpreterOnlyMode));
    // Inlined methods lose their frames in stack traces; the interpreter never inlines.
    char option[] = "--optimize=-inline";
    // The GC's one heap limit (SGen's max-heap-size), for the whole process.
    std::string heap = "--gc-params=max-heap-size=" + std::to_string(gHeapLimit);
    char* options[] = {option, heap.data()};
    mono_jit_parse_options(gHeapLimit > 0 ? 2 : 1, options);
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    mono_config_parse(nullptr);
    gRoot = mono_jit_init_version("kor-hotfix-root", "v4.0.30319");
    if (gRoot == nullptr) throw std::runtime_error("hotfix runtime failed to start");
    mono_install_unhandled_exception_hook(&OnUnhandledException, nullptr);
    // Handlers registered now run before the destructors of statics made earlier (launcher instances), which
    // then know not to call into the runtime.
    std::atexit(&MarkExiting);
    gStartThread = std::this_thread::get_id();
    tAttached = true;
    gStarted.store(true, std::memory_order_release);
    // Internal calls only stick once the runtime exists; groups added earlier were queued.
    detail::FlushPendingInternalCalls();
}

void Runtime::SetHeapLimit(size_t bytes) {
    std::lock_guard lock(gStartMutex);
    if (gStarted.load() && bytes != gHeapLimit)
        throw std::logic_error("hotfix runtime already started: its heap limit can only be set before start");
    gHeapLimit = bytes;
}

size_t Runtime::HeapLimit() {
    std::lock_guard lock(gStartMutex);
    return gHeapLimit;
}

void Runtime::SetCallBudget(double seconds) {
    detail::CallBudget::SetSeconds(seconds);
}

bool Runtime::Started() {
    return gStarted.load(std::memory_order_acquire);
}

bool Runtime::InterpreterMode() {
    std::lock_guard lock(gStartMutex);
    if (gStarted.load()) return gInterpreter;
    return gRequestedInterpreter.value_or(InterpreterFromEnvironment());
}

std::string Runtime::ModeName() {
    return InterpreterMode() ? "interpreter" : "jit";
}

MonoDomain* Runtime::RootDomain() {
    return gRoot;
}

void Runtime::AttachCurrentThread() {
    EnsureStarted();
    if (tAttached) return;
    // Unlike mono_thread_attach, this leaves the thread GC-safe between calls.
    mono_jit_thread_attach(gRoot);
    tAttached = true;
}

bool Runtime::CurrentThreadAttached() {
    return tAttached;
}

bool Runtime::OnMainThread() {
    return Started() && std::this_thread::get_id() == gStartThread;
}

size_t Runtime::LiveHandleCount() {
    return static_cast<size_t>(gLiveHandles.load());
}

void Runtime::CollectGarbage() {
    detail::RequireCallableThread();
    mono_gc_collect(mono_gc_max_generation());
}

bool Runtime::Exiting() {
    return gExiting.load();
}

namespace detail {

// Exported by the runtime but not declared in its public headers.
extern "C" void* mono_threads_enter_gc_unsafe_region(void** stackdata);
extern "C" void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackdata);

// The runtime copies the stack between its own frame and the marker it is given; the marker is a local of
// these (uninstrumented, never inlined) frames, so that the copy covers no sanitizer red zones of our frames.
__attribute__((noinline, no_sanitize_address)) GcUnsafeScope::GcUnsafeScope() noexcept {
    void* marker = nullptr;
    cookie_ = mono_threads_enter_gc_unsafe_region(&marker);
}

__attribute__((noinline, no_sanitize_address)) GcUnsafeScope::~GcUnsafeScope() {
    void* marker = nullptr;
    mono_threads_exit_gc_unsafe_region(cookie_, &marker);
}

void RequireCallableThread() {
    if (!Runtime::Started()) throw std::logic_error("hotfix runtime is not started");
    if (!tAttached)
        throw std::logic_error(
            "thread is not attached to the hotfix runtime (call Runtime::AttachCurrentThread)");
}

DomainScope::DomainScope(MonoDomain* domain)
    : domain_(domain), previous_(mono_domain_get()), switched_(domain != previous_) {
    if (switched_) mono_domain_set(domain, false);
    tOpenScopes.push_back(domain);
}

DomainScope::~DomainScope() {
    if (switched_) mono_domain_set(previous_ != nullptr ? previous_ : gRoot, false);
    // Scopes nest strictly, so this one is the innermost.
    if (!tOpenScopes.empty()) tOpenScopes.pop_back();
    if (tDeferred.empty() || DomainActiveOnThisThread(domain_)) return;
    for (auto it = tDeferred.begin(); it != tDeferred.end(); ++it) {
        if (it->first != domain_) continue;
        std::function<void()> action = std::move(it->second);
        tDeferred.erase(it);
        try {
            action();
        } catch (const std::exception& e) {
            eng::Log::Error(std::string("hotfix: deferred domain work failed: ") + e.what());
        }
        return;
    }
}

bool DomainActiveOnThisThread(MonoDomain* domain) {
    for (MonoDomain* open : tOpenScopes)
        if (open == domain) return true;
    return false;
}

void DeferUntilDomainLeft(MonoDomain* domain, std::function<void()> action) {
    if (!DomainActiveOnThisThread(domain)) {
        action();
        return;
    }
    for (auto& [pending, work] : tDeferred) {
        if (pending == domain) {
            work = std::move(action);
            return;
        }
    }
    tDeferred.emplace_back(domain, std::move(action));
}

void CountHandle(int delta) {
    gLiveHandles.fetch_add(delta);
}

}  // namespace detail
}  // namespace hotfix
