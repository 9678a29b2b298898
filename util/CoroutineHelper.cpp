/*
 * Every operation starts from a lookup by group name that yields a live host or null. Starting a
 * routine creates a missing host; stopping one never does.
 */
#include "util/CoroutineHelper.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"

CoroutineHelper& CoroutineHelper::instance() {
    static CoroutineHelper helper;
    return helper;
}

CoroutineMono* CoroutineHelper::GetCoroutineMono(const std::string& type) {
    auto it = _coroutineMonoDic.find(type);
    // The weak handle gives null once the host is destroyed, so stale entries and missing ones
    // look alike to callers.
    return it == _coroutineMonoDic.end() ? nullptr : it->second.Get();
}

CoroutineMono* CoroutineHelper::CreateMono(const std::string& type, bool dontDestroyOnloaded) {
    if (CoroutineMono* existing = GetCoroutineMono(type)) return existing;  // the flag is not looked at
    eng::GameObject* go = eng::GameObject::Create(type + "_CouroutineMono");
    CoroutineMono* mono = go->AddComponent<CoroutineMono>();
    if (!mono) return nullptr;  // the engine refused the component and logged why
    // Assignment through operator[] also overwrites a stale entry, which emplace would leave in
    // place.
    _coroutineMonoDic[type] = eng::Handle<CoroutineMono>(mono);
    if (dontDestroyOnloaded) eng::DontDestroyOnLoad(go);
    return mono;
}

eng::Coroutine CoroutineHelper::DoFunc(const std::string& type, eng::Routine coroutine,
                                       bool dontDestroyOnloaded) {
    CoroutineMono* mono = CreateMono(type, dontDestroyOnloaded);
    // Without a host the routine is dropped and the caller gets an empty handle.
    return mono ? mono->DoCoroutine(std::move(coroutine)) : eng::Coroutine();
}

eng::Coroutine CoroutineHelper::DoFunc(const std::string& type, std::shared_ptr<eng::IEnumerator> coroutine,
                                       bool dontDestroyOnloaded) {
    CoroutineMono* mono = CreateMono(type, dontDestroyOnloaded);
    return mono ? mono->DoCoroutine(std::move(coroutine)) : eng::Coroutine();
}

void CoroutineHelper::StopCoroutine(const std::string& type, const eng::Coroutine& coroutine) {
    CoroutineMono* mono = GetCoroutineMono(type);
    if (mono && coroutine) mono->StopCoroutine(coroutine);
}

void CoroutineHelper::StopAllCouroutine(const std::string& type) {
    CoroutineMono* mono = GetCoroutineMono(type);
    if (!mono) return;
    mono->StopAllCoroutines();
    // Once the entry is gone, GetCoroutineMono can no longer reach this host, although its object
    // still exists.
    _coroutineMonoDic.erase(type);
}
