/*
 * Creates scene objects in the engine's object list, works out their active state through the
 * parent chain, finds them by name or path and delivers messages to their components. A message is
 * delivered at once unless deliveries are nested too deeply or earlier ones for the same target
 * still wait; then it is queued. The object list, nesting depth and queues are shared engine
 * state.
 */
#include "platform/engine/GameObject.h"

#include "platform/engine/EngineInternal.h"

namespace eng {

using A = EngineAccess;

GameObject::GameObject(std::string name) : name_(std::move(name)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name) {
    A::CheckMainThread("GameObject::Create");
    auto& s = A::S();
    std::unique_ptr<GameObject> go(new GameObject(std::move(name)));
    std::unique_ptr<Transform> t(new Transform());
    // The transform is wired by hand rather than through Attach: it gets no entry in the
    // behaviours list and no Refresh, so it is marked awoken here. components_ owns it and
    // transform_ only points to it.
    t->gameObject_ = go.get();
    t->awoken_ = true;
    go->transform_ = t.get();
    go->components_.push_back(std::move(t));
    go->sceneHandle_ = s.loadingScene ? s.loadingScene : s.activeScene;
    // Read before the push, so it equals the index the object is about to take: with 5 objects in
    // the list, the new one gets slot 5.
    go->slot_ = s.objects.size();
    GameObject* raw = go.get();
    s.objects.push_back(std::move(go));
    return raw;
}

bool GameObject::activeInHierarchy() const {
    if (!alive()) return false;
    for (const GameObject* go = this; go; go = go->parentObject())
        if (!go->activeSelf_) return false;
    return true;
}

void GameObject::SetActive(bool active) {
    A::CheckMainThread("GameObject::SetActive");
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    // The flag is stored in any case, but only an object that is alive and not being destroyed
    // passes the change on to its tree.
    if (alive() && !destroying_) A::RefreshTree(this);
}

Scene GameObject::scene() const {
    return Scene{alive() ? sceneHandle_ : 0};
}

GameObject* GameObject::parentObject() const {
    Transform* p = transform_ ? transform_->parent() : nullptr;
    return p ? p->gameObject() : nullptr;
}

// Takes ownership in both outcomes: on refusal the component is destroyed on return, so the caller
// must not use its raw pointer.
bool GameObject::Attach(std::unique_ptr<Component> component) {
    A::CheckMainThread("GameObject::AddComponent");
    if (!alive() || destroying_) {
        Log::Error("AddComponent on the destroyed scene object '" + name_ + "'");
        return false;
    }
    auto& s = A::S();
    Component* c = component.get();
    c->gameObject_ = this;
    ++s.componentVersion;
    components_.push_back(std::move(component));
    c->slot_ = s.behaviours.size();
    s.behaviours.push_back(c);
    // Comes last because it may run Awake and OnEnable, which need the owner, the slot and both
    // list entries in place.
    A::Refresh(c);
    return true;
}

void GameObject::Walk(bool includeInactive, const std::function<bool(const GameObject*)>& visit) const {
    if (!alive()) return;
    std::function<bool(const GameObject*)> walk = [&](const GameObject* go) {
        // Returning true skips this branch but lets the walk go on to its siblings; false would
        // end the whole walk.
        if (!includeInactive && !go->activeInHierarchy()) return true;  // its descendants are inactive too
        if (!visit(go)) return false;
        for (Transform* child : go->transform_->children())
            if (!walk(child->gameObject())) return false;
        return true;
    };
    walk(this);
}

namespace {

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The <= keeps a trailing empty part: "A/" splits into "A" and "", which Find then rejects.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Takes the first child with a matching name at each level and does not backtrack: if the first of
// two children named B has no C, "B/C" fails here even when the second has one. With no parts left
// it returns go itself.
const GameObject* FollowPath(const GameObject* go, const std::vector<std::string_view>& parts, size_t from) {
    for (size_t i = from; i < parts.size() && go; ++i) {
        const GameObject* next = nullptr;
        for (Transform* child : go->transform()->children()) {
            if (child->gameObject()->name() == parts[i]) {
                next = child->gameObject();
                break;
            }
        }
        go = next;
    }
    return go;
}

}  // namespace

GameObject* GameObject::Find(std::string_view nameOrPath) {
    A::CheckMainThread("GameObject::Find");
    if (nameOrPath.empty()) return nullptr;
    bool rooted = nameOrPath.front() == '/';
    if (rooted) nameOrPath.remove_prefix(1);
    auto parts = SplitPath(nameOrPath);
    for (auto part : parts)
        if (part.empty()) return nullptr;
    std::vector<GameObject*> roots;
    for (auto& o : A::S().objects)
        if (o && o->alive() && !o->destroying_ && !o->parentObject() && o->activeSelf_)
            roots.push_back(o.get());
    for (GameObject* root : roots) {
        const GameObject* found = nullptr;
        if (rooted) {
            if (root->name_ == parts[0]) found = FollowPath(root, parts, 1);
        } else {
            // A name match whose remaining path fails leaves found null, so the walk continues.
            // For "A/B", an A without a B is passed over and a later A can still match.
            root->Walk(true, [&](const GameObject* go) {
                if (go->name_ == parts[0]) found = FollowPath(go, parts, 1);
                return found == nullptr;
            });
        }
        if (found) return const_cast<GameObject*>(found);
    }
    return nullptr;
}

int GameObject::SendMessage(std::string_view method, const Value& value) {
    A::CheckMainThread("SendMessage");
    const int64_t target = GetInstanceID();
    if (alive() && DeliveryMustWait(target)) {
        // The delivery runs after this call has returned, so it keeps a handle and its own copies
        // of the texts and the value instead of the caller's views.
        Handle<GameObject> self(this);
        bool deep = QueueDelivery(target, [self, name = name_, m = std::string(method), value] {
            if (GameObject* go = self.Get())
                go->Deliver(m, value);
            else
                Log::Warning("SendMessage " + m + ": the scene object '" + name +
                             "' was destroyed before the queued message was delivered");
        });
        if (deep)
            Log::Warning("SendMessage " + std::string(method) + " to '" + name_ + "' nested " +
                         std::to_string(kMaxNestedDeliveries) + " deep, queued for the next frame");
        return 0;
    }
    // Counts this delivery while the handlers run, so messages they send see the greater depth.
    // The destructor lowers it again even when a handler throws.
    NestedDelivery nested;
    return Deliver(method, value);
}

int GameObject::Deliver(std::string_view method, const Value& value) {
    int count = 0;
    if (alive()) {
        // Liveness is tested just before each call, since an earlier handler may have destroyed a
        // later component.
        for (Component* c : A::ComponentsOf(this))
            if (c->alive() && c->ReceiveMessage(method, value)) ++count;
    }
    if (count == 0)
        Log::Warning("SendMessage " + std::string(method) + " has no receiver on '" + name_ + "'");
    return count;
}

int SendMessage(std::string_view objectName, std::string_view method, const Value& value) {
    GameObject* go = GameObject::Find(objectName);
    if (!go) {
        Log::Warning("SendMessage " + std::string(method) + ": no scene object named '" +
                     std::string(objectName) + "'");
        return 0;
    }
    return go->SendMessage(method, value);
}

// True at the nesting limit, and also while older deliveries for this target are queued, so that a
// new message does not overtake them. Other threads get false before the delivery state is read.
bool DeliveryMustWait(int64_t target) {
    auto& s = A::S();
    if (std::this_thread::get_id() != s.mainThread) return false;
    return s.deliveryDepth >= kMaxNestedDeliveries ||
           (!s.deferredPerTarget.empty() && s.deferredPerTarget.contains(target));
}

bool QueueDelivery(int64_t target, std::function<void()> deliver) {
    auto& s = A::S();
    // Must be read before the increment below, which would make it true every time.
    bool waitsBehind = s.deferredPerTarget.contains(target);
    ++s.deferredPerTarget[target];
    s.deferred.push_back({target, std::move(deliver)});
    // True only for a delivery queued because of depth with none waiting for its target. Of two
    // messages queued to one object at the limit, the first returns true and the second false, so
    // the caller warns once.
    return !waitsBehind && s.deliveryDepth >= kMaxNestedDeliveries;
}

// The thread test is kept in counted_, so the destructor undoes exactly what was counted here.
NestedDelivery::NestedDelivery() : counted_(std::this_thread::get_id() == A::S().mainThread) {
    if (counted_) ++A::S().deliveryDepth;
}

NestedDelivery::~NestedDelivery() {
    if (counted_) --A::S().deliveryDepth;
}

int NestedDeliveries() {
    return A::S().deliveryDepth;
}

size_t QueuedDeliveries() {
    return A::S().deferred.size();
}

void QueueMessage(std::string objectName, std::string method, Value value) {
    auto& s = A::S();
    // Guards the queue against concurrent senders; unlike SendMessage, this has no main-thread
    // check and looks up no object, it only stores the name.
    std::lock_guard lock(s.queueMutex);
    s.queue.push_back({std::move(objectName), std::move(method), std::move(value)});
}

}  // namespace eng
