// CoroutineHelper: runs routines for code that is not itself a component (static helpers, hot-fix classes).
//
// The engine runs a routine only on a component, so the helper keeps one host component (CoroutineMono) per
// group name, each on a scene object of its own named "<group>_CouroutineMono", made on first use. The map
// refers to the hosts by weak handle; the scene owns their objects. An entry whose object was destroyed (by a
// scene load, for example) stays until it is replaced or removed, and every lookup treats it as absent.
//
// Whether a new host object survives scene loads is decided once, when it is created; asking again for a
// live group never changes it. Main thread only (scene objects and routines need it); no locks.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine/Handle.h"
#include "platform/engine/Routine.h"
#include "util/CoroutineMono.h"

class CoroutineHelper {
  public:
    // The process-wide helper, made on first access.
    static CoroutineHelper& instance();

    // The live host of the group, or nullptr when the group has none (never made, stopped, or destroyed).
    CoroutineMono* GetCoroutineMono(const std::string& type);
    // The live host of the group; made when there is none: a new object "<type>_CouroutineMono" with a
    // CoroutineMono, marked to survive scene loads when dontDestroyOnloaded is true, replacing any stale
    // entry.
    CoroutineMono* CreateMono(const std::string& type, bool dontDestroyOnloaded);
    // Starts the routine on the group's host (made if needed) and returns its handle.
    eng::Coroutine DoFunc(const std::string& type, eng::Routine coroutine, bool dontDestroyOnloaded);
    eng::Coroutine DoFunc(const std::string& type, std::shared_ptr<eng::IEnumerator> coroutine,
                          bool dontDestroyOnloaded);
    // Stops one routine of the group; does nothing for an empty handle or a group without a live host.
    void StopCoroutine(const std::string& type, const eng::Coroutine& coroutine);
    // Stops every routine of the group's live host and forgets the group; the host object stays in the scene,
    // and the next DoFunc of the group makes a new one beside it. Does nothing for a group without a live
    // host.
    void StopAllCouroutine(const std::string& type);

    // Entries held, stale ones included (for tests).
    size_t Test_EntryCount() const { return _coroutineMonoDic.size(); }

  private:
    CoroutineHelper() { _coroutineMonoDic.reserve(16); }
    CoroutineHelper(const CoroutineHelper&) = delete;
    CoroutineHelper& operator=(const CoroutineHelper&) = delete;

    std::unordered_map<std::string, eng::Handle<CoroutineMono>> _coroutineMonoDic;
};
