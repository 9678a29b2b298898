#include "platform/hotfix/Runtime.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/threads.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>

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
thread_local bool tAttached = false;

bool InterpreterFromEnvironment() {
    const char* value = std::getenv("KOR_HOTFIX_INTERP");
    return value != nullptr && std::strcmp(value, "1") == 0;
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
    char* options[] = {option};
    mono_jit_parse_options(1, options);
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    mono_config_parse(nullptr);
    gRoot = mono_jit_init_version("kor-hotfix-root", "v4.0.30319");
    if (gRoot == nullptr) throw std::runtime_error("hotfix runtime failed to start");
    tAttached = true;
    gStarted.store(true, std::memory_order_release);
    // Internal calls only stick once the runtime exists; groups added earlier were queued.
    detail::FlushPendingInternalCalls();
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

size_t Runtime::LiveHandleCount() {
    return static_cast<size_t>(gLiveHandles.load());
}

void Runtime::CollectGarbage() {
    detail::RequireCallableThread();
    mono_gc_collect(mono_gc_max_generation());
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

DomainScope::DomainScope(MonoDomain* domain) : previous_(mono_domain_get()), switched_(domain != previous_) {
    if (switched_) mono_domain_set(domain, false);
}

DomainScope::~DomainScope() {
    if (switched_) mono_domain_set(previous_ != nullptr ? previous_ : gRoot, false);
}

void CountHandle(int delta) {
    gLiveHandles.fetch_add(delta);
}

}  // namespace detail
}  // namespace hotfix
