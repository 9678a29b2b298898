#include "platform/hotfix/BindingTable.h"

#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {

void RegisterEngineBindings();  // EngineBindings.cpp

namespace {

struct Registry {
    std::mutex mutex;
    std::set<std::string, std::less<>> groups;
    std::vector<InternalCall> pending;
    bool flushed = false;
};

Registry& Calls() {
    static Registry* registry = new Registry;  // never destroyed: used until process exit
    return *registry;
}

// Registered as cooperative ("raw") calls: the runtime calls them in GC-unsafe mode without a transition of
// its own. Every thunk made by Icall<> enters GC-unsafe mode for its whole body anyway, so this changes
// nothing for the calls themselves; but the transition of a call registered with mono_add_internal_call adds
// locals to its native wrapper whose types the runtime never frees, a leak per call and domain (every domain
// compiles its own wrappers).
void FlushLocked(Registry& r) {
    for (const InternalCall& call : r.pending) mono_dangerous_add_raw_internal_call(call.name, call.function);
    r.pending.clear();
    r.flushed = true;
}

}  // namespace

namespace detail {

void FlushPendingInternalCalls() {
    Registry& r = Calls();
    std::lock_guard lock(r.mutex);
    FlushLocked(r);
}

namespace {

void RaiseCorlib(const char* ns, const char* name, const char* message) {
    MonoException* exception = mono_exception_from_name_msg(mono_get_corlib(), ns, name, message);
    if (exception == nullptr) exception = mono_get_exception_invalid_operation(message);
    mono_runtime_set_pending_exception(exception, false);
}

}  // namespace

void SetPendingManagedException() noexcept {
    // Most specific first: ArgumentError is a TypeError, which is a std::invalid_argument.
    try {
        throw;
    } catch (const ManagedException& e) {
        if (MonoObject* original = e.Exception().Get()) {
            mono_runtime_set_pending_exception(reinterpret_cast<MonoException*>(original), false);
            return;
        }
        mono_runtime_set_pending_exception(mono_get_exception_invalid_operation(e.what()), false);
    } catch (const NullReferenceError& e) {
        MonoException* exception = mono_get_exception_null_reference();
        mono_runtime_set_pending_exception(exception, false);
        eng::Log::Warning(std::string("hotfix: ") + e.what());
    } catch (const TypeNotFoundError& e) {
        RaiseCorlib("System", "TypeLoadException", e.what());
    } catch (const NotFoundError& e) {
        RaiseCorlib("System", "MissingMemberException", e.what());
    } catch (const AmbiguousMatchError& e) {
        RaiseCorlib("System.Reflection", "AmbiguousMatchException", e.what());
    } catch (const ArgumentError& e) {
        RaiseCorlib("System", "ArgumentException", e.what());
    } catch (const TypeError& e) {
        RaiseCorlib("System", "InvalidCastException", e.what());
    } catch (const std::invalid_argument& e) {
        RaiseCorlib("System", "ArgumentException", e.what());
    } catch (const OutOfRangeError& e) {
        RaiseCorlib("System", "ArgumentOutOfRangeException", e.what());
    } catch (const std::exception& e) {
        mono_runtime_set_pending_exception(mono_get_exception_invalid_operation(e.what()), false);
    } catch (...) {
        mono_runtime_set_pending_exception(mono_get_exception_invalid_operation("unknown native error"),
                                           false);
    }
}

void SetPendingWrongThreadException() noexcept {
    mono_runtime_set_pending_exception(
        mono_get_exception_invalid_operation(
            "this SDK call was made from a thread of the game; call it from the main thread"),
        false);
}

bool OnMainThread() noexcept {
    return Runtime::OnMainThread();
}

}  // namespace detail

void BindingTable::AddGroup(std::string_view group, std::span<const InternalCall> calls) {
    Registry& r = Calls();
    std::lock_guard lock(r.mutex);
    if (!r.groups.emplace(group).second) return;
    r.pending.insert(r.pending.end(), calls.begin(), calls.end());
    if (Runtime::Started()) FlushLocked(r);
}

bool BindingTable::HasGroup(std::string_view group) {
    Registry& r = Calls();
    std::lock_guard lock(r.mutex);
    return r.groups.count(group) != 0;
}

void BindingTable::Init(AppDomain& domain) {
    (void)domain;
    Runtime::EnsureStarted();
    RegisterEngineBindings();
    Registry& r = Calls();
    std::lock_guard lock(r.mutex);
    FlushLocked(r);
}

}  // namespace hotfix
