/*
 * Keeps the table of registered scenes and the list of loaded ones, and moves objects, the active
 * scene and listeners from one state to the next. Immediate loads go straight to Perform, while
 * asynchronous requests wait in a queue until RunSceneOps finds them on a later frame and reports
 * the result through CompleteOp. All state sits in the engine singleton reached through A::S(),
 * and scenes are passed around as integer handles that are looked up again on each use. Listeners
 * run only after the lists have been updated, so they see the new state.
 */
#include "platform/engine/SceneManager.h"

#include <algorithm>

#include "platform/engine/EngineInternal.h"

namespace eng {

using A = EngineAccess;

namespace {

// Records stay in the map after an unload with loaded set to false, so an old handle can still
// report its name and build index. A handle that was never issued gives null.
const SceneRecord* Record(int handle) {
    auto& s = A::S();
    auto it = s.scenes.find(handle);
    return it == s.scenes.end() ? nullptr : &it->second;
}

const BuildEntry* FindBuild(int buildIndex) {
    for (auto& e : A::S().build)
        if (e.buildIndex == buildIndex) return &e;
    return nullptr;
}

const BuildEntry* FindBuild(std::string_view name) {
    for (auto& e : A::S().build)
        if (e.name == name) return &e;
    return nullptr;
}

template <class L, class... Args>
void Notify(const L& listeners, const char* what, Args... args) {
    // Working on the copy also means that a listener removed during the round is still called in
    // it, and one added during the round is first called in the next.
    auto copy = listeners;  // listeners may add or remove listeners
    for (auto& entry : copy) {
        auto& fn = entry.second;  // a named reference: clang does not capture structured bindings
        A::Call(nullptr, what, [&] { fn(args...); });
    }
}

// Collects the matching roots before destroying the first, because destruction can change the
// object list being walked. Only objects without a parent are picked; children are left to the
// destruction of their root.
void DestroyRootsWhere(const std::function<bool(int scene)>& pred) {
    std::vector<GameObject*> roots;
    for (auto& o : A::S().objects)
        if (o && o->alive() && !o->parentObject() && pred(A::SceneOf(o.get()))) roots.push_back(o.get());
    for (GameObject* r : roots) A::DestroyObjectNow(r);
}

// Builds the scene of the entry; throws what its builder throws.
void Perform(const BuildEntry& entry, LoadSceneMode mode) {
    A::CheckMainThread("SceneManager::LoadScene");
    auto& s = A::S();
    BuildEntry e = entry;  // the builder may register scenes
    Scene previous{s.activeScene};
    std::vector<int> unloaded;
    if (mode == LoadSceneMode::Single) {
        int survivors = s.survivorScene;
        // Roots in the survivor scene are spared, and that scene is not in the loaded list, so its
        // record is not marked as unloaded below.
        DestroyRootsWhere([survivors](int scene) { return scene != survivors; });
        for (int h : s.loaded) s.scenes[h].loaded = false;
        unloaded = std::move(s.loaded);
        // A moved-from vector has no guaranteed content, so it is cleared before the new handle is
        // added.
        s.loaded.clear();
    }
    SceneRecord rec{s.nextSceneHandle++, e.buildIndex, e.name, true};
    // The scene is recorded as loaded, and in single mode as active, before its builder runs, so
    // code in the builder already sees it that way.
    s.scenes[rec.handle] = rec;
    s.loaded.push_back(rec.handle);
    if (mode == LoadSceneMode::Single) s.activeScene = rec.handle;
    // Puts the previous loading scene back even when the builder throws; otherwise objects created
    // later would be assigned to the failed scene. Saving the old value rather than resetting it
    // lets a builder load another scene and then go on with its own.
    struct Restore {
        int saved;
        ~Restore() { A::S().loadingScene = saved; }
    } restore{s.loadingScene};
    s.loadingScene = rec.handle;
    if (e.builder) e.builder();
    // Restored here as well as in the destructor, so that objects created by the listeners below
    // no longer count as part of this scene.
    s.loadingScene = restore.saved;
    for (int h : unloaded) Notify(s.onUnloaded, "sceneUnloaded listener", Scene{h});
    if (mode == LoadSceneMode::Single)
        Notify(s.onActiveChanged, "activeSceneChanged listener", previous, Scene{rec.handle});
    Notify(s.onLoaded, "sceneLoaded listener", Scene{rec.handle}, mode);
}

bool Unload(std::string_view name) {
    auto& s = A::S();
    // The same scene can be loaded several times additively under different handles; the name then
    // matches the one loaded earliest.
    auto it = std::find_if(s.loaded.begin(), s.loaded.end(), [&](int h) { return s.scenes[h].name == name; });
    if (it == s.loaded.end()) {
        Log::Error("Cannot unload the scene '" + std::string(name) + "': it is not loaded");
        return false;
    }
    if (s.loaded.size() == 1) {
        Log::Error("Cannot unload the scene '" + std::string(name) + "': it is the only loaded scene");
        return false;
    }
    int handle = *it;
    // The handle leaves the list before the objects are destroyed, so code that runs during
    // destruction already finds the scene not loaded.
    s.loaded.erase(it);
    s.scenes[handle].loaded = false;
    DestroyRootsWhere([handle](int scene) { return scene == handle; });
    if (s.activeScene == handle) {
        // The list cannot be empty here, since the last loaded scene was refused above. With
        // handles 3, 5 and 6 loaded and 3 active, unloading 3 makes 5 active.
        s.activeScene = s.loaded.front();
        Notify(s.onActiveChanged, "activeSceneChanged listener", Scene{handle}, Scene{s.activeScene});
    }
    Notify(s.onUnloaded, "sceneUnloaded listener", Scene{handle});
    return true;
}

std::shared_ptr<AsyncOperation> Queue(PendingSceneOp op) {
    op.op = std::make_shared<AsyncOperation>();
    op.requestFrame = A::S().frame;
    // The queue entry and the caller share one AsyncOperation, which is how the caller learns of
    // the outcome later.
    A::S().sceneOps.push_back(op);
    return op.op;
}

void NotInBuild(const std::string& what) {
    Log::Error("Scene " + what + " couldn't be loaded because it has not been added to the build settings");
}

}  // namespace

// The flags are set and the callbacks moved out before any callback runs. A callback that
// registers another one on the same operation therefore has it called at once, and the list being
// walked does not change.
void EngineAccess::CompleteOp(AsyncOperation& op, bool failed) {
    op.done_ = true;
    op.failed_ = failed;
    auto callbacks = std::move(op.callbacks_);
    op.callbacks_.clear();
    for (auto& cb : callbacks) Call(nullptr, "async operation callback", [&] { cb(op); });
}

void EngineAccess::RunSceneOps() {
    auto& s = S();
    std::vector<PendingSceneOp> ready;
    // Due requests are taken out of the queue before any of them runs, because a builder or
    // callback may queue more. A request made on frame 10 stays until frame 11, so one queued
    // during this pass is not run in it.
    std::erase_if(s.sceneOps, [&](PendingSceneOp& op) {
        if (op.requestFrame >= s.frame) return false;
        ready.push_back(std::move(op));
        return true;
    });
    for (auto& op : ready) {
        bool ok = true;
        if (op.unload) {
            ok = Unload(op.name);
        } else {
            const BuildEntry* e = op.buildIndex >= 0 ? FindBuild(op.buildIndex) : FindBuild(op.name);
            if (!e) {
                NotInBuild("'" + op.name + "'");
                ok = false;
            } else {
                ok = Call(nullptr, "scene load", [&] { Perform(*e, op.mode); });
            }
        }
        CompleteOp(*op.op, !ok);
    }
}

void EngineAccess::ResetScenes() {
    auto& s = S();
    // Pending operations are marked as failed directly, so holders stop waiting, but their
    // callbacks are not run.
    for (auto& op : s.sceneOps) op.op->done_ = op.op->failed_ = true;
    s.sceneOps.clear();
    s.build.clear();
    s.onLoaded.clear();
    s.onUnloaded.clear();
    s.onActiveChanged.clear();
    s.InitScenes();
}

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (!callback) return;
    if (done_)
        A::Call(nullptr, "async operation callback", [&] { callback(*this); });
    else
        callbacks_.push_back(std::move(callback));
}

bool Scene::isLoaded() const {
    auto* r = Record(handle);
    return r && r->loaded;
}

int Scene::buildIndex() const {
    auto* r = Record(handle);
    return r ? r->buildIndex : -1;
}

std::string Scene::name() const {
    auto* r = Record(handle);
    return r ? r->name : std::string();
}

std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    for (auto& o : A::S().objects)
        if (o && o->alive() && !o->parentObject() && A::SceneOf(o.get()) == handle) out.push_back(o.get());
    return out;
}

void SceneManager::AddScene(int buildIndex, std::string name, Builder builder) {
    auto& build = A::S().build;
    // An entry goes if either its index or its name matches, which keeps both keys unique. With
    // (0, A) and (1, B) registered, adding (0, B) removes both and leaves one entry.
    std::erase_if(build, [&](const BuildEntry& e) { return e.buildIndex == buildIndex || e.name == name; });
    build.push_back({buildIndex, std::move(name), std::move(builder)});
}

bool SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    const BuildEntry* e = FindBuild(buildIndex);
    if (!e) {
        NotInBuild("with build index " + std::to_string(buildIndex));
        return false;
    }
    Perform(*e, mode);
    A::FlushIfIdle();
    return true;
}

bool SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    const BuildEntry* e = FindBuild(name);
    if (!e) {
        NotInBuild("'" + std::string(name) + "'");
        return false;
    }
    Perform(*e, mode);
    A::FlushIfIdle();
    return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    PendingSceneOp op;
    op.name = std::string(name);
    op.mode = mode;
    return Queue(std::move(op));
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    PendingSceneOp op;
    op.buildIndex = buildIndex;
    op.name = "with build index " + std::to_string(buildIndex);
    op.mode = mode;
    // A negative index would make RunSceneOps search by name instead, so it fails here and the
    // caller gets an operation that is already done.
    if (buildIndex < 0) {
        NotInBuild(op.name);
        auto result = std::make_shared<AsyncOperation>();
        A::CompleteOp(*result, true);
        return result;
    }
    return Queue(std::move(op));
}

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(std::string_view name) {
    PendingSceneOp op;
    op.unload = true;
    op.name = std::string(name);
    return Queue(std::move(op));
}

Scene SceneManager::GetActiveScene() {
    return Scene{A::S().activeScene};
}

bool SceneManager::SetActiveScene(Scene scene) {
    auto& s = A::S();
    if (std::find(s.loaded.begin(), s.loaded.end(), scene.handle) == s.loaded.end()) {
        Log::Warning("SetActiveScene: the scene is not loaded");
        return false;
    }
    // Choosing the scene that is already active succeeds without notifying the listeners.
    if (s.activeScene == scene.handle) return true;
    Scene previous{s.activeScene};
    s.activeScene = scene.handle;
    Notify(s.onActiveChanged, "activeSceneChanged listener", previous, scene);
    return true;
}

int SceneManager::sceneCount() {
    return static_cast<int>(A::S().loaded.size());
}

Scene SceneManager::GetSceneAt(int index) {
    auto& loaded = A::S().loaded;
    if (index < 0 || index >= static_cast<int>(loaded.size())) return {};
    return Scene{loaded[static_cast<size_t>(index)]};
}

Scene SceneManager::GetSceneByName(std::string_view name) {
    for (int h : A::S().loaded)
        if (A::S().scenes[h].name == name) return Scene{h};
    return {};
}

Scene SceneManager::GetSceneByBuildIndex(int buildIndex) {
    for (int h : A::S().loaded)
        if (A::S().scenes[h].buildIndex == buildIndex) return Scene{h};
    return {};
}

int SceneManager::sceneCountInBuildSettings() {
    return static_cast<int>(A::S().build.size());
}

int SceneManager::AddSceneLoaded(std::function<void(Scene, LoadSceneMode)> listener) {
    int id = A::S().nextId++;
    A::S().onLoaded.emplace_back(id, std::move(listener));
    return id;
}

int SceneManager::AddSceneUnloaded(std::function<void(Scene)> listener) {
    int id = A::S().nextId++;
    A::S().onUnloaded.emplace_back(id, std::move(listener));
    return id;
}

int SceneManager::AddActiveSceneChanged(std::function<void(Scene, Scene)> listener) {
    int id = A::S().nextId++;
    A::S().onActiveChanged.emplace_back(id, std::move(listener));
    return id;
}

// The three Add methods draw ids from one counter, so an id matches in at most one list and an
// unknown id changes nothing.
void SceneManager::RemoveListener(int id) {
    auto& s = A::S();
    std::erase_if(s.onLoaded, [id](const auto& p) { return p.first == id; });
    std::erase_if(s.onUnloaded, [id](const auto& p) { return p.first == id; });
    std::erase_if(s.onActiveChanged, [id](const auto& p) { return p.first == id; });
}

}  // namespace eng
