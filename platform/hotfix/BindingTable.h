// Internal calls: native functions that managed `extern` methods marked [MethodImpl(InternalCall)] bind to.
//
// Write the native side with ordinary types and list it once:
//   void DebugLog(std::string message) { eng::Log::Info(message); }
//   void SetPosition(int64_t id, const eng::Vector3* v);
//   const hotfix::InternalCall kDebugCalls[] = {
//       {"KorEngine.Debug::Log", hotfix::Icall<&DebugLog>()},
//       {"KorEngine.Transform::INTERNAL_set_position", hotfix::Icall<&SetPosition>()},
//   };
//   hotfix::BindingTable::AddGroup("engine.debug", kDebugCalls);
//
// Icall<&Fn>() wraps Fn in a thunk with the managed calling convention: std::string <-> string, bool <->
// bool, numbers as they are, ObjectRef <-> object, ManagedDelegate <- delegate, raw pointers (structs by
// ref/out) unchanged. A C++ exception escaping Fn becomes a managed exception at the managed call site (a
// ManagedException is rethrown as the original managed object); it never unwinds through managed frames.
//
// IcallMainThread<&Fn>() is the same for calls that only the main thread may make: from any other thread the
// managed caller gets System.InvalidOperationException saying so, and Fn does not run.
//
// Registrations are process-wide and shared by every domain. Groups given before the runtime starts are
// registered when it starts (the runtime drops registrations made earlier); adding a group twice does
// nothing.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "platform/hotfix/Delegates.h"
#include "platform/hotfix/Marshal.h"

namespace hotfix {

class AppDomain;

struct InternalCall {
    const char* name;  // "Namespace.Type::Method"
    const void* function;
};

namespace detail {

// Raises the exception currently being handled as a pending managed exception.
void SetPendingManagedException() noexcept;
// Raises InvalidOperationException telling the caller to call from the main thread.
void SetPendingWrongThreadException() noexcept;
bool OnMainThread() noexcept;

template <class T>
using NativeOf = std::conditional_t<std::is_same_v<std::remove_cvref_t<T>, std::string_view>, std::string,
                                    std::remove_cvref_t<T>>;
template <class T>
using WireOf = typename Marshal<NativeOf<T>>::Wire;

template <auto Fn, bool MainThreadOnly = false, class F = decltype(Fn)>
struct IcallThunk;

template <auto Fn, bool MainThreadOnly, class R, class... A>
struct IcallThunk<Fn, MainThreadOnly, R (*)(A...)> {
    static WireOf<R> Call(WireOf<A>... wire) noexcept {
        GcUnsafeScope unsafe;
        if constexpr (MainThreadOnly) {
            // Checked before any argument is converted: conversions need the caller's domain, which only the
            // main thread has.
            if (!OnMainThread()) {
                SetPendingWrongThreadException();
                if constexpr (!std::is_void_v<R>)
                    return WireOf<R>{};
                else
                    return;
            }
        }
        try {
            if constexpr (std::is_void_v<R>) {
                Fn(Marshal<NativeOf<A>>::FromWire(wire)...);
            } else {
                return Marshal<NativeOf<R>>::ToWire(Fn(Marshal<NativeOf<A>>::FromWire(wire)...));
            }
        } catch (...) {
            SetPendingManagedException();
        }
        if constexpr (!std::is_void_v<R>) return WireOf<R>{};
    }
};

template <auto Fn, bool MainThreadOnly, class R, class... A>
struct IcallThunk<Fn, MainThreadOnly, R (*)(A...) noexcept> : IcallThunk<Fn, MainThreadOnly, R (*)(A...)> {};

}  // namespace detail

template <auto Fn>
const void* Icall() {
    return reinterpret_cast<const void*>(&detail::IcallThunk<Fn>::Call);
}

template <auto Fn>
const void* IcallMainThread() {
    return reinterpret_cast<const void*>(&detail::IcallThunk<Fn, true>::Call);
}

class BindingTable {
  public:
    // Registers a group of internal calls (now, or when the runtime starts). Idempotent per group name. The
    // names must stay valid until the runtime has started (string literals in a static table do).
    static void AddGroup(std::string_view group, std::span<const InternalCall> calls);
    static bool HasGroup(std::string_view group);
    // Registers the engine-facing bindings of the SDK assembly (KorEngine.*) and any queued groups.
    // Process-wide and idempotent; the domain is accepted because the launcher initialises the table per
    // domain.
    static void Init(AppDomain& domain);
};

}  // namespace hotfix
