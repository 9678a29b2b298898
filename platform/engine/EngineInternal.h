// Engine state shared by the engine's own sources; not part of the public API.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Value.h"

namespace eng {

namespace detail {

struct RoutineState {
    struct Frame {
        Routine::handle_type co;
        std::shared_ptr<IEnumerator> en;
    };
    Handle<Component> owner;
    std::vector<Frame> stack;
    WaitRequest::Kind waitKind = WaitRequest::Kind::Immediate;
    double deadline = 0;
    std::function<bool()> until;
    std::weak_ptr<RoutineState> waitOn;
    long yieldFrame = 0;
    bool stopped = false;
    bool finished = false;
    bool stepping = false;

    void DestroyFrames();
    ~RoutineState() { DestroyFrames(); }
};

}  // namespace detail

struct SceneRecord {
    int handle = 0;
    int buildIndex = -1;
    std::string name;
    bool loaded = false;
};

struct BuildEntry {
    int buildIndex;
    std::string name;
    SceneManager::Builder builder;
};

struct PendingSceneOp {
    bool unload = false;
    int buildIndex = -1;
    std::string name;
    LoadSceneMode mode = LoadSceneMode::Single;
    std::shared_ptr<AsyncOperation> op;
    long requestFrame = 0;
};

struct Hook {
    int id;
    std::function<void()> fn;
    bool removed = false;
};

struct QueuedMessage {
    std::string object, method;
    Value value;
};

struct DeferredDelivery {
    int64_t target;
    std::function<void()> deliver;
};

struct PendingDestroy {
    Handle<Object> object;
    double due;
};

struct EngineState {
    std::thread::id mainThread;
    bool inFrame = false;
    int callDepth = 0;

    double time = 0, deltaTime = 0, fixedTime = 0, fixedDelta = 0.02, accumulator = 0;
    long frame = 0;
    bool inFixed = false;

    std::vector<std::unique_ptr<GameObject>> objects;  // creation order; null where destroyed
    std::vector<Component*> behaviours;                // null where destroyed
    std::vector<std::unique_ptr<Object>> graveyard;    // destroyed, freed when no callback runs
    std::vector<PendingDestroy> pendingDestroy;
    std::vector<std::weak_ptr<detail::RoutineState>> routines;

    int nextId = 1;
    std::vector<Hook> frameHooks, endHooks;
    std::vector<Hook> physicsHooks;  // engine subsystems; not cleared by Reset
    // Bumped whenever a component is attached or starts being destroyed (caches of component lists).
    uint64_t componentVersion = 0;

    std::mutex queueMutex;
    std::vector<QueuedMessage> queue;

    // Bounded re-entrant delivery (Messages.h).
    int deliveryDepth = 0;
    std::deque<DeferredDelivery> deferred;
    // Deliveries of each target still waiting, in `deferred` or in the batch being delivered.
    std::unordered_map<int64_t, int> deferredPerTarget;

    std::vector<BuildEntry> build;
    std::map<int, SceneRecord> scenes;
    std::vector<int> loaded;  // loaded scene handles in load order, the survivors' scene excluded
    int activeScene = 0, survivorScene = 0, loadingScene = 0, nextSceneHandle = 1;
    std::vector<PendingSceneOp> sceneOps;
    std::vector<std::pair<int, std::function<void(Scene, LoadSceneMode)>>> onLoaded;
    std::vector<std::pair<int, std::function<void(Scene)>>> onUnloaded;
    std::vector<std::pair<int, std::function<void(Scene, Scene)>>> onActiveChanged;

    EngineState();
    void InitScenes();
};

// The engine's access to the private parts of objects, components and routines.
class EngineAccess {
  public:
    static EngineState& S();
    static void CheckMainThread(const char* what);

    // Runs a callback of a component, logging what it throws. Returns false when it threw.
    template <class F>
    static bool Call(const Object* target, const char* what, F&& f) {
        ++S().callDepth;
        bool ok = true;
        try {
            f();
        } catch (const std::exception& e) {
            LogException(what, target, e.what());
            ok = false;
        } catch (...) {
            LogException(what, target, "unknown exception");
            ok = false;
        }
        --S().callDepth;
        return ok;
    }
    static void LogException(const char* what, const Object* target, const char* text);
    static std::string TypeName(const Object* o);

    static void Refresh(Component* c);
    static void RefreshTree(GameObject* go);
    static void CollectTree(GameObject* go, std::vector<GameObject*>& out);
    static void SetSceneOfTree(GameObject* go, int scene);
    static void DestroyNow(Object* o);
    static void DestroyObjectNow(GameObject* go);
    static void DestroyComponentNow(Component* c);
    static void StopRoutines(Component* c);
    static void FlushIfIdle();
    static void Flush();
    static void ProcessPendingDestroys(bool all);
    static void Compact();

    static bool IsTransform(const Component* c) { return c->gameObject_ && c == c->gameObject_->transform_; }
    static std::vector<Component*> ComponentsOf(const GameObject* go);
    static GameObject* Root(GameObject* go);
    static int SceneOf(const GameObject* go) { return go->sceneHandle_; }

    static void Advance(const std::shared_ptr<detail::RoutineState>& s);
    static void StepRoutine(const std::shared_ptr<detail::RoutineState>& s);
    static Coroutine Start(Component* c, detail::RoutineState::Frame frame);
    static void Stop(const std::shared_ptr<detail::RoutineState>& s);

    static void RunFrame(double dt);
    static bool IsDestroying(const GameObject* go) { return go->destroying_; }
    static void DeliverQueued();
    static void DeliverDeferred();
    static void RunSceneOps();
    static void RunHooks(std::vector<Hook>& hooks, const char* what);
    static void CompleteOp(AsyncOperation& op, bool failed);
    static void ResetScenes();
    static void DestroyEverything();
};

}  // namespace eng
