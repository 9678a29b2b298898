/*
 * Gives objects their identity and handles requests to destroy them or keep them across scene
 * loads. Destroy only queues an entry with a due time in the engine's pending list, which
 * DestroyRequested searches, while DestroyImmediate does not go through that list. The calls that
 * change something check for the main thread first.
 */
#include "platform/engine/Object.h"

#include <atomic>

#include "platform/engine/EngineInternal.h"
#include "platform/engine/Time.h"

namespace eng {

namespace {
std::atomic<int64_t> gNextInstanceId{1};
}

Object::Object()
    : id_(gNextInstanceId++), cell_(std::make_shared<detail::ObjectCell>(detail::ObjectCell{this})) {}

// Handles share the cell and may outlive the object, so it is cleared here too, for an object
// deleted without MarkDestroyed.
Object::~Object() {
    cell_->object = nullptr;
}

void Destroy(Object* object, double delaySeconds) {
    EngineAccess::CheckMainThread("Destroy");
    if (!object || !object->alive()) return;
    if (auto* c = dynamic_cast<Component*>(object); c && EngineAccess::IsTransform(c)) {
        Log::Error("Destroying the transform of '" + c->name() +
                   "' is not permitted; destroy the scene object");
        return;
    }
    // Written as a negation so that NaN becomes 0 as well as negative delays.
    if (!(delaySeconds > 0)) delaySeconds = 0;
    EngineAccess::S().pendingDestroy.push_back({Handle<Object>(object), Time::time() + delaySeconds});
}

bool DestroyRequested(const Object* object) {
    if (!object || !object->alive()) return false;
    const auto& pending = EngineAccess::S().pendingDestroy;
    if (pending.empty()) return false;
    const double now = Time::time();
    auto requested = [&](const Object* o) {
        for (const auto& p : pending)
            if (p.object.Get() == o && p.due <= now + 1e-9) return true;
        return false;
    };
    if (requested(object)) return true;
    const GameObject* go = dynamic_cast<const GameObject*>(object);
    if (!go)
        if (const auto* c = dynamic_cast<const Component*>(object)) go = c->gameObject();
    // Starts at the object's own scene object, so a component counts as requested when its owner
    // or an ancestor is.
    for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
        if (requested(t->gameObject())) return true;
    return false;
}

void DestroyImmediate(Object* object) {
    EngineAccess::CheckMainThread("DestroyImmediate");
    if (!object || !object->alive()) return;
    EngineAccess::DestroyNow(object);
    EngineAccess::FlushIfIdle();
}

void DontDestroyOnLoad(Object* object) {
    EngineAccess::CheckMainThread("DontDestroyOnLoad");
    if (!object || !object->alive()) return;
    GameObject* go = dynamic_cast<GameObject*>(object);
    if (!go)
        if (auto* c = dynamic_cast<Component*>(object)) go = c->gameObject();
    if (!go) return;
    // The scene is assigned to a whole tree, so a child is kept by moving its root.
    GameObject* root = EngineAccess::Root(go);
    if (root != go)
        Log::Warning("DontDestroyOnLoad on '" + go->name() + "', which is not a root: its root '" +
                     root->name() + "' is kept instead");
    EngineAccess::SetSceneOfTree(root, EngineAccess::S().survivorScene);
}

}  // namespace eng
