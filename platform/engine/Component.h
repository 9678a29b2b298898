// Component: behaviour attached to a scene object.
//
// Lifecycle, called by the engine (every call is guarded: an exception is logged as an error with its text
// and the engine goes on):
//   Awake       when added to an object that is active in the hierarchy, else when the object first becomes
//   so OnEnable    after Awake, and each time the component becomes enabled and active again Start once,
//   before the component's first FixedUpdate/Update (a component added during a frame
//               starts on the next frame)
//   FixedUpdate every physics step (Time::fixedDeltaTime), before Update
//   Update      every frame; then routines are resumed; then
//   LateUpdate  every frame after all Updates
//   OnDisable   when disabled, when its object becomes inactive, and before destruction
//   OnDestroy   at destruction (only if Awake ran)
// Constructors run before the component is attached: use Awake for work that needs gameObject().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/engine/Messages.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace eng {

class GameObject;
class Transform;

class Component : public Object {
  public:
    Component() = default;
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    // The name of the scene object.
    std::string name() const override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, Awake done and its object active in the hierarchy.
    bool isActiveAndEnabled() const { return enabledState_; }

    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // Starts a routine owned by this component: runs it to its first wait now. The routine pauses while the
    // object is inactive and dies with the component. On an inactive object nothing starts (warning) and the
    // handle is empty.
    Coroutine StartCoroutine(Routine routine);
    Coroutine StartCoroutine(std::shared_ptr<IEnumerator> enumerator);
    // Stops one routine of this component; an empty, finished or foreign handle does nothing.
    void StopCoroutine(const Coroutine& coroutine);
    void StopAllCoroutines();

    // Named message entries (see Messages.h). Registering a name again replaces its handler.
    void RegisterMessage(std::string method, MessageHandler handler);
    void UnregisterMessage(std::string_view method);
    bool HasMessage(std::string_view method) const;
    // Calls the entry if registered (guarded); returns whether it was.
    bool ReceiveMessage(std::string_view method, const Value& value);

  private:
    friend class EngineAccess;
    friend class GameObject;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enabledState_ = false;
    bool started_ = false;
    bool destroying_ = false;
    size_t slot_ = SIZE_MAX;  // index in the engine's list of behaviours
    std::map<std::string, MessageHandler, std::less<>> messages_;
    std::vector<std::shared_ptr<detail::RoutineState>> routines_;
};

}  // namespace eng

#include "platform/engine/GameObject.h"
