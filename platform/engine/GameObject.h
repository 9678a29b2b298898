// GameObject: a scene object with a name, an active flag, a layer, a transform and components.
//
// The engine owns scene objects and their components; code holds raw pointers only during a call and
// Handle<GameObject> / Handle<Component> beyond it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Transform.h"

namespace eng {

class GameObject final : public Object {
  public:
    // Creates an active root object (with its transform) in the scene being loaded, else the active scene.
    static GameObject* Create(std::string name = "New Game Object");
    // Finds a scene object under an active root (inactive descendants included), in hierarchy order.
    //  "Name"     the first object of that name
    //  "A/B/C"    an object named A anywhere, then its child B, then its child C
    //  "/A/B"     the same, but A must be a root
    static GameObject* Find(std::string_view nameOrPath);

    ~GameObject() override;

    std::string name() const override { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool activeSelf() const { return activeSelf_; }
    // Active itself and every ancestor active.
    bool activeInHierarchy() const;
    void SetActive(bool active);
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = layer; }
    Transform* transform() const { return transform_; }
    Scene scene() const;
    // The parent's scene object, or nullptr for a root.
    GameObject* parentObject() const;

    // Adds a component, constructed with the arguments; Awake and OnEnable run now if the object is active.
    // Returns nullptr (error logged) on a destroyed object.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        return Attach(std::move(owned)) ? raw : nullptr;
    }

    // The first live component of type T on this object, or nullptr.
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (c->alive())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (c->alive())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth first; objects inactive in the hierarchy are skipped
    // unless includeInactive.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        Walk(includeInactive, [&](const GameObject* go) {
            found = go->GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        Walk(includeInactive, [&](const GameObject* go) {
            for (T* t : go->GetComponents<T>()) out.push_back(t);
            return true;
        });
        return out;
    }
    // This object, then its ancestors.
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;

    // Delivers a message to this object's components (see Messages.h); returns the number of handlers called,
    // 0 when the message was queued for the next frame.
    int SendMessage(std::string_view method, const Value& value = {});

  private:
    friend class EngineAccess;
    explicit GameObject(std::string name);
    bool Attach(std::unique_ptr<Component> component);
    int Deliver(std::string_view method, const Value& value);
    // Pre-order walk; the visitor returns false to stop.
    void Walk(bool includeInactive, const std::function<bool(const GameObject*)>& visit) const;

    std::string name_;
    bool activeSelf_ = true;
    bool destroying_ = false;
    int layer_ = 0;
    int sceneHandle_ = 0;
    size_t slot_ = SIZE_MAX;  // index in the engine's list of scene objects
    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;  // components_[0] is the transform
};

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}

template <class T>
T* GameObject::GetComponentInParent(bool includeInactive) const {
    for (const GameObject* go = this; go; go = go->parentObject()) {
        if (!includeInactive && !go->activeInHierarchy()) continue;
        if (T* found = go->GetComponent<T>()) return found;
    }
    return nullptr;
}

}  // namespace eng
