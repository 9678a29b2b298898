/*
 * Runs the frame loop over one process-wide state object, with activation, destruction, hooks and
 * queued deliveries around it. Run paces calls to Step, which hands over to RunFrame; that walks
 * the component list by index for Start, fixed steps, Update and LateUpdate. Destruction leaves
 * null slots in the lists and moves the objects to a graveyard, so indices and raw pointers held
 * by running loops stay usable. Compact closes the gaps at the frame's end, then Flush frees the
 * graveyard. Reset, refused inside a frame, tears the world down.
 */
#include "platform/engine/Engine.h"

#include <cxxabi.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/engine/Application.h"
#include "platform/engine/EngineInternal.h"
#include "platform/engine/Time.h"

namespace eng {

namespace {
// A physics step count per frame beyond which the rest of the accumulated time is dropped; only reached with
// a tiny fixed step or a huge frame.
constexpr int kMaxFixedStepsPerFrame = 10000;
// Rounds of destruction per frame: OnDestroy may request further destructions.
constexpr int kMaxDestroyRounds = 100;
const auto kProcessStart = std::chrono::steady_clock::now();
}  // namespace

EngineState::EngineState() : mainThread(std::this_thread::get_id()) {
    InitScenes();
}

// Handles restart at 1, so the first scene gets 1 and the survivor scene 2; 0 in loadingScene
// therefore matches no scene. The survivor scene is registered in scenes but not listed in loaded.
void EngineState::InitScenes() {
    scenes.clear();
    loaded.clear();
    nextSceneHandle = 1;
    SceneRecord first{nextSceneHandle++, -1, "", true};
    scenes[first.handle] = first;
    loaded.push_back(first.handle);
    activeScene = first.handle;
    SceneRecord survivors{nextSceneHandle++, -1, "DontDestroyOnLoad", true};
    scenes[survivors.handle] = survivors;
    survivorScene = survivors.handle;
    loadingScene = 0;
}

// Built on first use, and the constructor records the calling thread as the main thread, so
// whichever thread gets here first owns the engine until a Reset.
EngineState& EngineAccess::S() {
    static EngineState state;
    return state;
}

// Only logs; the caller carries on after a mismatch.
void EngineAccess::CheckMainThread(const char* what) {
    if (std::this_thread::get_id() != S().mainThread)
        Log::Error(std::string(what) +
                   " called off the main thread; engine state belongs to the main thread");
}

std::string EngineAccess::TypeName(const Object* o) {
    if (!o) return "?";
    const char* mangled = typeid(*o).name();
    int status = 0;
    // The demangler returns a malloc'ed buffer that the caller must release with free, which also
    // accepts the null returned on failure. The mangled name is then used instead.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return out;
}

void EngineAccess::LogException(const char* what, const Object* target, const char* text) {
    std::string line = std::string("Exception in ") + what;
    if (target) line += " of " + TypeName(target) + " on '" + target->name() + "'";
    line += ": ";
    line += text;
    Log::Error(line);
}

// Returns a snapshot, so that callbacks run while walking it may add or destroy components without
// invalidating the iteration.
std::vector<Component*> EngineAccess::ComponentsOf(const GameObject* go) {
    std::vector<Component*> out;
    out.reserve(go->components_.size());
    for (auto& c : go->components_) out.push_back(c.get());
    return out;
}

GameObject* EngineAccess::Root(GameObject* go) {
    while (GameObject* p = go->parentObject()) go = p;
    return go;
}

// Brings a component's callbacks in line with its current state: Awake once, the first time its
// object is active, even if the component itself is disabled; then OnEnable or OnDisable when the
// wanted state differs from enabledState_, the state last announced.
void EngineAccess::Refresh(Component* c) {
    if (!c->alive() || c->destroying_ || IsTransform(c)) return;
    GameObject* go = c->gameObject_;
    auto activeNow = [&] { return go->alive() && !go->destroying_ && go->activeInHierarchy(); };
    if (!c->awoken_) {
        if (!activeNow()) return;
        // Each flag here is set before its callback, so a nested Refresh from inside the callback
        // does not announce the same change twice.
        c->awoken_ = true;
        Call(c, "Awake", [&] { c->Awake(); });
        // Awake may have destroyed this component. The active state is also read again below,
        // because Awake may have deactivated the object.
        if (!c->alive() || c->destroying_) return;
    }
    bool want = activeNow() && c->enabled_;
    if (want && !c->enabledState_) {
        c->enabledState_ = true;
        Call(c, "OnEnable", [&] { c->OnEnable(); });
    } else if (!want && c->enabledState_) {
        c->enabledState_ = false;
        Call(c, "OnDisable", [&] { c->OnDisable(); });
    }
}

// Parents come before their children, depth first; the callers' callbacks follow this order.
void EngineAccess::CollectTree(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (Transform* child : go->transform_->children_) CollectTree(child->gameObject(), out);
}

void EngineAccess::RefreshTree(GameObject* go) {
    std::vector<GameObject*> tree;
    CollectTree(go, tree);
    // Destroyed objects stay in memory until no callback runs, so the raw pointers stay valid here.
    for (GameObject* o : tree) {
        if (!o->alive()) continue;
        for (Component* c : ComponentsOf(o)) Refresh(c);
    }
}

void EngineAccess::SetSceneOfTree(GameObject* go, int scene) {
    std::vector<GameObject*> tree;
    CollectTree(go, tree);
    for (GameObject* o : tree) o->sceneHandle_ = scene;
}

void EngineAccess::StopRoutines(Component* c) {
    // The list is detached first, so stopping a routine cannot disturb the loop if it changes the
    // component's own list.
    auto routines = std::move(c->routines_);
    c->routines_.clear();
    for (auto& s : routines) Stop(s);
}

// Destroys one component at once: OnDisable if it was enabled, OnDestroy if it ever awoke, then
// routines, messages and slot. It stays alive() through both callbacks, and destroying_ turns a
// repeated request from inside them into a no-op.
void EngineAccess::DestroyComponentNow(Component* c) {
    if (!c->alive() || c->destroying_) return;
    if (IsTransform(c)) {
        Log::Error("Destroying the transform of '" + c->name() +
                   "' is not permitted; destroy the scene object");
        return;
    }
    c->destroying_ = true;
    ++S().componentVersion;
    if (c->enabledState_) {
        c->enabledState_ = false;
        Call(c, "OnDisable", [&] { c->OnDisable(); });
    }
    if (c->awoken_) Call(c, "OnDestroy", [&] { c->OnDestroy(); });
    StopRoutines(c);
    c->messages_.clear();
    auto& s = S();
    // The slot is nulled rather than erased, because RunFrame may be walking this list by index;
    // Compact removes it later.
    if (c->slot_ < s.behaviours.size()) s.behaviours[c->slot_] = nullptr;
    c->slot_ = SIZE_MAX;
    c->MarkDestroyed();
    auto& list = c->gameObject_->components_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            // Ownership moves to the graveyard, so a caller further up the stack that still holds
            // the raw pointer does not touch freed memory.
            s.graveyard.push_back(std::move(*it));
            list.erase(it);
            break;
        }
    }
}

// Destroys an object with its whole subtree in separate passes: OnDisable throughout the tree,
// then OnDestroy throughout, and only then is anything marked destroyed. Callbacks can thus still
// reach other members of the tree while it is being taken down.
void EngineAccess::DestroyObjectNow(GameObject* go) {
    if (!go->alive() || go->destroying_) return;
    std::vector<GameObject*> tree;
    CollectTree(go, tree);
    // The whole tree is flagged before the first callback, so a nested request to destroy one of
    // its objects returns early and Refresh no longer enables anything in it.
    for (GameObject* o : tree) o->destroying_ = true;
    ++S().componentVersion;
    for (GameObject* o : tree) {
        for (Component* c : ComponentsOf(o)) {
            if (!c->alive() || IsTransform(c) || !c->enabledState_) continue;
            c->enabledState_ = false;
            Call(c, "OnDisable", [&] { c->OnDisable(); });
        }
    }
    for (GameObject* o : tree) {
        for (Component* c : ComponentsOf(o)) {
            if (!c->alive() || IsTransform(c) || c->destroying_) continue;
            c->destroying_ = true;
            if (c->awoken_) Call(c, "OnDestroy", [&] { c->OnDestroy(); });
        }
    }
    auto& s = S();
    // Only the root is unlinked from its parent; links inside the tree stay, as all of it goes
    // together.
    if (Transform* parent = go->transform_->parent_) std::erase(parent->children_, go->transform_);
    go->transform_->parent_ = nullptr;
    for (GameObject* o : tree) {
        if (!o->alive()) continue;
        for (Component* c : ComponentsOf(o)) {
            StopRoutines(c);
            c->messages_.clear();
            if (c->slot_ < s.behaviours.size()) s.behaviours[c->slot_] = nullptr;
            c->slot_ = SIZE_MAX;
            c->MarkDestroyed();
        }
        o->MarkDestroyed();
        if (o->slot_ < s.objects.size() && s.objects[o->slot_].get() == o) {
            // Moving the owner out leaves a null entry in objects until Compact runs.
            s.graveyard.push_back(std::move(s.objects[o->slot_]));
        }
        o->slot_ = SIZE_MAX;
    }
}

void EngineAccess::DestroyNow(Object* o) {
    if (!o || !o->alive()) return;
    if (auto* go = dynamic_cast<GameObject*>(o))
        DestroyObjectNow(go);
    else if (auto* c = dynamic_cast<Component*>(o))
        DestroyComponentNow(c);
}

void EngineAccess::Flush() {
    // Destructors of user components may call into the engine; free a detached list.
    auto dead = std::move(S().graveyard);
    S().graveyard.clear();
    dead.clear();
}

// Frees nothing while a callback or a frame is running, since either may still hold raw pointers
// to destroyed objects.
void EngineAccess::FlushIfIdle() {
    if (S().callDepth == 0 && !S().inFrame) Flush();
}

// Carries out the destructions that are due, or all of them when asked. New requests made by the
// callbacks are picked up by the next round, until nothing is due or the round limit is reached.
void EngineAccess::ProcessPendingDestroys(bool all) {
    auto& s = S();
    for (int round = 0; round < kMaxDestroyRounds && !s.pendingDestroy.empty(); ++round) {
        std::vector<PendingDestroy> due, later;
        // The small tolerance keeps rounding in the summed frame times from delaying a destruction
        // by one frame.
        for (auto& p : s.pendingDestroy)
            (all || p.due <= s.time + 1e-9 ? due : later).push_back(std::move(p));
        s.pendingDestroy = std::move(later);
        if (due.empty()) break;
        for (auto& p : due) DestroyNow(p.object.Get());
    }
}

// Closes the gaps left by destruction and renumbers the slots to match the new positions. It must
// not run while a loop is indexing these lists, so RunFrame calls it after its last pass.
void EngineAccess::Compact() {
    auto& s = S();
    std::erase(s.behaviours, nullptr);
    for (size_t i = 0; i < s.behaviours.size(); ++i) s.behaviours[i]->slot_ = i;
    std::erase(s.objects, nullptr);
    for (size_t i = 0; i < s.objects.size(); ++i) s.objects[i]->slot_ = i;
    std::erase_if(s.routines, [](const auto& w) { return w.expired(); });
    std::erase_if(s.frameHooks, [](const Hook& h) { return h.removed; });
    std::erase_if(s.endHooks, [](const Hook& h) { return h.removed; });
}

void EngineAccess::RunHooks(std::vector<Hook>& hooks, const char* what) {
    // The count is taken up front, so hooks added during this pass first run in the next one.
    size_t n = hooks.size();
    for (size_t i = 0; i < n; ++i) {
        if (hooks[i].removed) continue;
        auto fn = hooks[i].fn;  // the hook may add or remove hooks
        Call(nullptr, what, fn);
    }
}

void EngineAccess::DeliverDeferred() {
    auto& s = S();
    if (s.deferred.empty()) return;
    // Only what was queued before this frame: deliveries queued from here on wait for the next one.
    std::deque<DeferredDelivery> batch;
    batch.swap(s.deferred);
    for (auto& d : batch) {
        // The target's count of waiting deliveries drops before the handler runs, and its entry
        // goes once nothing is left.
        if (auto it = s.deferredPerTarget.find(d.target);
            it != s.deferredPerTarget.end() && --it->second <= 0)
            s.deferredPerTarget.erase(it);
        NestedDelivery nested;
        Call(nullptr, "queued delivery", d.deliver);
    }
}

void EngineAccess::DeliverQueued() {
    DeliverDeferred();
    std::vector<QueuedMessage> batch;
    {
        std::lock_guard lock(S().queueMutex);
        // Swapping under the lock keeps the mutex free while handlers run, so a handler that
        // queues another message cannot deadlock; that message waits for the next frame.
        batch.swap(S().queue);
    }
    for (auto& m : batch) SendMessage(m.object, m.method, m.value);
}

void EngineAccess::DestroyEverything() {
    auto& s = S();
    // Roots are gathered afresh each round because OnDestroy may create new objects; the limit
    // stops a world that keeps recreating itself.
    for (int round = 0; round < kMaxDestroyRounds; ++round) {
        std::vector<GameObject*> roots;
        for (auto& o : s.objects)
            if (o && o->alive() && !o->parentObject()) roots.push_back(o.get());
        if (roots.empty()) break;
        for (GameObject* r : roots) DestroyObjectNow(r);
    }
    s.pendingDestroy.clear();
}

// ---- Engine ----

void Engine::Step(double dt) {
    EngineAccess::RunFrame(dt);
}

void EngineAccess::RunFrame(double dt) {
    using A = EngineAccess;
    auto& s = A::S();
    A::CheckMainThread("Engine::Step");
    if (s.inFrame) {
        Log::Error("Engine::Step called from inside a frame; ignored");
        return;
    }
    // Written as a negated comparison so that NaN is caught along with negative values.
    if (!(dt >= 0) || !std::isfinite(dt)) dt = 0;
    s.inFrame = true;
    ++s.frame;
    s.deltaTime = dt;
    s.time += dt;

    A::RunHooks(s.frameHooks, "frame hook");
    A::DeliverQueued();
    A::RunSceneOps();

    // Components added from here on wait for the next frame.
    const size_t limit = s.behaviours.size();
    // Called before fixed steps and updates as well, so a component enabled midway through the
    // frame still gets Start before its first FixedUpdate or Update.
    auto ensureStarted = [](Component* c) {
        if (c->started_) return;
        c->started_ = true;
        A::Call(c, "Start", [&] { c->Start(); });
    };
    for (size_t i = 0; i < limit; ++i) {
        Component* c = s.behaviours[i];
        if (c && c->enabledState_) ensureStarted(c);
    }

    s.accumulator += dt;
    int steps = 0;
    // With a step of 0.02, a dt of 0.05 on an empty accumulator runs two steps and carries 0.01
    // into the next frame. The tolerance lets a sum just short of a full step count as one.
    while (s.accumulator + 1e-9 >= s.fixedDelta) {
        if (++steps > kMaxFixedStepsPerFrame) {
            s.accumulator = 0;
            break;
        }
        s.accumulator -= s.fixedDelta;
        s.fixedTime += s.fixedDelta;
        s.inFixed = true;
        for (size_t i = 0; i < limit; ++i) {
            Component* c = s.behaviours[i];
            if (!c || !c->enabledState_) continue;
            ensureStarted(c);
            // Checked again because Start may have disabled or destroyed the component.
            if (c->enabledState_) A::Call(c, "FixedUpdate", [&] { c->FixedUpdate(); });
        }
        A::RunHooks(s.physicsHooks, "physics step");
        s.inFixed = false;
    }
    // A step taken through the tolerance can leave a tiny negative remainder.
    if (s.accumulator < 0) s.accumulator = 0;

    for (size_t i = 0; i < limit; ++i) {
        Component* c = s.behaviours[i];
        if (!c || !c->enabledState_) continue;
        ensureStarted(c);
        if (c->enabledState_) A::Call(c, "Update", [&] { c->Update(); });
    }

    const size_t routineCount = s.routines.size();
    for (size_t i = 0; i < routineCount; ++i)
        if (auto r = s.routines[i].lock()) A::StepRoutine(r);

    for (size_t i = 0; i < limit; ++i) {
        Component* c = s.behaviours[i];
        // A component enabled after its turn in the Update pass has not started yet, so its
        // LateUpdate waits too.
        if (c && c->enabledState_ && c->started_) A::Call(c, "LateUpdate", [&] { c->LateUpdate(); });
    }

    A::RunHooks(s.endHooks, "end-of-frame hook");
    A::ProcessPendingDestroys(false);
    A::Compact();
    s.inFrame = false;
    A::Flush();
    Log::FlushRepeats();
}

namespace {
FrameClock gFrameClock;  // main thread
}  // namespace

void Engine::SetFrameClock(const FrameClock& clock) {
    gFrameClock = clock;
}
const FrameClock& Engine::frameClock() {
    return gFrameClock;
}

void Engine::Run(double targetFps, const std::function<bool()>& stop) {
    // Passes a copy, so calling SetFrameClock during the run does not alter the clock of the loop
    // already running.
    Run(targetFps, stop, FrameClock(gFrameClock));
}

void Engine::Run(double targetFps, const std::function<bool()>& stop, const FrameClock& frameClock) {
    if (!(targetFps > 0) || !std::isfinite(targetFps)) targetFps = 60;
    const bool fixed = frameClock.fixed() && std::isfinite(frameClock.step);
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(fixed ? frameClock.step : 1.0 / targetFps));
    // Backdated by one period so the first measured dt is about one normal frame, for example 0.02
    // s at 50 fps, and not zero.
    auto last = clock::now() - period;
    while (!Application::quitRequested()) {
        bool done = false;
        EngineAccess::Call(nullptr, "stop condition", [&] { done = stop && stop(); });
        if (done) break;
        auto start = clock::now();
        Step(fixed ? frameClock.step : std::chrono::duration<double>(start - last).count());
        last = start;
        // The deadline counts from this frame's start, so an overlong frame is followed at once by
        // the next, without a burst to catch up.
        if (!(fixed && frameClock.fast)) std::this_thread::sleep_until(start + period);
    }
    Log::FlushRepeats(true);
    Application::clearQuitRequest();
}

static int AddHook(std::vector<Hook>& hooks, std::function<void()> fn) {
    auto& s = EngineAccess::S();
    // Ids come from one counter shared by the hook lists, so an id from one list finds nothing in
    // another.
    int id = s.nextId++;
    hooks.push_back({id, std::move(fn)});
    return id;
}

static bool RemoveHook(std::vector<Hook>& hooks, int id) {
    for (auto& h : hooks) {
        if (h.id == id && !h.removed) {
            h.removed = true;
            // Inside a frame the hook is only marked, since RunHooks may be indexing this list.
            if (!EngineAccess::S().inFrame) std::erase_if(hooks, [](const Hook& x) { return x.removed; });
            return true;
        }
    }
    return false;
}

int Engine::AddFrameHook(std::function<void()> hook) {
    return AddHook(EngineAccess::S().frameHooks, std::move(hook));
}
bool Engine::RemoveFrameHook(int id) {
    return RemoveHook(EngineAccess::S().frameHooks, id);
}
int Engine::AddEndOfFrameHook(std::function<void()> hook) {
    return AddHook(EngineAccess::S().endHooks, std::move(hook));
}
bool Engine::RemoveEndOfFrameHook(int id) {
    return RemoveHook(EngineAccess::S().endHooks, id);
}
int Engine::AddPhysicsStepHook(std::function<void()> hook) {
    return AddHook(EngineAccess::S().physicsHooks, std::move(hook));
}
bool Engine::RemovePhysicsStepHook(int id) {
    return RemoveHook(EngineAccess::S().physicsHooks, id);
}

void Engine::Reset() {
    using A = EngineAccess;
    auto& s = A::S();
    if (s.inFrame) {
        Log::Error("Engine::Reset called from inside a frame; ignored");
        return;
    }
    s.mainThread = std::this_thread::get_id();
    Log::FlushRepeats(true);
    // Queued deliveries belong to the world being dropped; without them, what the destroyed objects send on
    // their way out is delivered at once.
    s.deferred.clear();
    s.deferredPerTarget.clear();
    // Runs before the hooks and queues are cleared, so whatever OnDisable and OnDestroy register
    // or send on the way out is dropped as well; deferred is cleared a second time for that
    // reason.
    A::DestroyEverything();
    s.routines.clear();
    s.frameHooks.clear();
    s.endHooks.clear();
    {
        std::lock_guard lock(s.queueMutex);
        s.queue.clear();
    }
    s.deferred.clear();
    s.deferredPerTarget.clear();
    A::ResetScenes();
    s.time = s.deltaTime = s.fixedTime = s.accumulator = 0;
    s.fixedDelta = 0.02;
    s.frame = 0;
    s.inFixed = false;
    A::Compact();
    A::Flush();
    Application::clearQuitRequest();
}

bool Engine::InFrame() {
    return EngineAccess::S().inFrame;
}
bool Engine::IsMainThread() {
    return std::this_thread::get_id() == EngineAccess::S().mainThread;
}

size_t Engine::GameObjectCount() {
    size_t n = 0;
    for (auto& o : EngineAccess::S().objects)
        if (o && o->alive()) ++n;
    return n;
}

// ---- Time ----

double Time::time() {
    // Inside a physics step the fixed clock is reported, here and in deltaTime, so the same
    // component code works in both FixedUpdate and Update.
    return EngineAccess::S().inFixed ? EngineAccess::S().fixedTime : EngineAccess::S().time;
}
double Time::deltaTime() {
    return EngineAccess::S().inFixed ? EngineAccess::S().fixedDelta : EngineAccess::S().deltaTime;
}
double Time::fixedTime() {
    return EngineAccess::S().fixedTime;
}
double Time::fixedDeltaTime() {
    return EngineAccess::S().fixedDelta;
}
void Time::setFixedDeltaTime(double seconds) {
    // A zero step would never drain the accumulator in RunFrame, and NaN fails the comparison too;
    // the old step is kept.
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        Log::Warning("Time::setFixedDeltaTime: the step must be a positive number of seconds");
        return;
    }
    EngineAccess::S().fixedDelta = seconds;
}
bool Time::inFixedTimeStep() {
    return EngineAccess::S().inFixed;
}
long Time::frameCount() {
    return EngineAccess::S().frame;
}
double Time::realtimeSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProcessStart).count();
}

}  // namespace eng
