#include <algorithm>
#include <unordered_map>

#include "adapters/HotFixCoroutines.h"
#include "platform/engine/OptString.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/IdTable.h"
#include "util/CoroutineHelper.h"

namespace {

// Routines started for managed code, by id; finished ones are swept once the table has doubled. Main thread.
hotfix::IdTable<eng::Coroutine>& Routines() {
    static auto* table = new hotfix::IdTable<eng::Coroutine>;  // lives until process exit
    return *table;
}

}  // namespace

int64_t RememberHotFixCoroutine(const eng::Coroutine& coroutine) {
    // An empty coroutine is not stored; 0 tells managed code that there is none.
    if (!coroutine) return 0;
    // Sweeping comes before adding, so the new coroutine is never a candidate for removal in its
    // own call.
    Routines().SweepIfGrown([](const eng::Coroutine& routine) { return !routine.IsRunning(); });
    return Routines().Add(coroutine);
}

eng::Coroutine FindHotFixCoroutine(int64_t id) {
    // An id that is unknown, or whose routine has finished and been swept, gives an empty
    // coroutine and no error, so managed code may keep old ids.
    return Routines().Get(id).value_or(eng::Coroutine());
}

namespace {

// Wraps a managed enumerator for the native scheduler. It needs an adaptor registered for the
// type; without one the error names that type.
std::shared_ptr<eng::IEnumerator> RoutineOf(const hotfix::ObjectRef& routine) {
    if (!routine) throw hotfix::NullReferenceError("coroutine is null");
    std::unique_ptr<eng::IEnumerator> e = hotfix::AppDomain::Calling().Adapt<eng::IEnumerator>(routine);
    if (!e) throw hotfix::TypeError("no enumerator adaptor is registered for " + routine.TypeName());
    return std::shared_ptr<eng::IEnumerator>(std::move(e));
}

const std::string& Group(const eng::OptString& type) {
    if (!type) throw hotfix::NullReferenceError("type is null");
    return *type;
}

int64_t GetCoroutineMono(const eng::OptString& type) {
    return hotfix::EngineObjectId(CoroutineHelper::instance().GetCoroutineMono(Group(type)));
}
int64_t CreateMono(const eng::OptString& type, bool dontDestroyOnloaded) {
    return hotfix::EngineObjectId(CoroutineHelper::instance().CreateMono(Group(type), dontDestroyOnloaded));
}
int64_t DoFunc(const eng::OptString& type, const hotfix::ObjectRef& routine, bool dontDestroyOnloaded) {
    const std::string& group = Group(type);
    return RememberHotFixCoroutine(
        CoroutineHelper::instance().DoFunc(group, RoutineOf(routine), dontDestroyOnloaded));
}
void StopCoroutine(const eng::OptString& type, int64_t id) {
    CoroutineHelper::instance().StopCoroutine(Group(type), FindHotFixCoroutine(id));
}
void StopAllCouroutine(const eng::OptString& type) {
    CoroutineHelper::instance().StopAllCouroutine(Group(type));
}

int64_t MonoDoCoroutine(int64_t id, const hotfix::ObjectRef& routine) {
    auto* host = dynamic_cast<CoroutineMono*>(hotfix::ResolveEngineObject(id));
    if (host == nullptr) throw hotfix::NullReferenceError("the routine host was destroyed");
    return RememberHotFixCoroutine(host->DoCoroutine(RoutineOf(routine)));
}

const hotfix::InternalCall kCoroutineCalls[] = {
    {"CoroutineHelper::INTERNAL_GetCoroutineMono", hotfix::Icall<&GetCoroutineMono>()},
    {"CoroutineHelper::INTERNAL_CreateMono", hotfix::Icall<&CreateMono>()},
    {"CoroutineHelper::INTERNAL_DoFunc", hotfix::Icall<&DoFunc>()},
    {"CoroutineHelper::INTERNAL_StopCoroutine", hotfix::Icall<&StopCoroutine>()},
    {"CoroutineHelper::INTERNAL_StopAllCouroutine", hotfix::Icall<&StopAllCouroutine>()},
    {"CoroutineMono::INTERNAL_DoCoroutine", hotfix::Icall<&MonoDoCoroutine>()},
};

}  // namespace

void RegisterCoroutineHelperBindings() {
    hotfix::BindingTable::AddGroup("CoroutineHelper", kCoroutineCalls);
}
