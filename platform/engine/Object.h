// Identity and liveness of engine objects.
//
// Every engine object (scene objects and their components) has a process-unique instance id and a liveness
// cell shared with every weak handle to it (Handle.h). Destroying an object clears the cell, so all handles
// read the object as absent from then on. The engine owns the objects; the memory of a destroyed object is
// released only when no engine callback is running any more, so a raw `this` stays valid until the callback
// returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace eng {

class Object;
class GameObject;

namespace detail {
struct ObjectCell {
    Object* object;
};
}  // namespace detail

class Object {
  public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    int64_t GetInstanceID() const { return id_; }
    // False once the object has been destroyed.
    bool alive() const { return cell_->object != nullptr; }
    virtual std::string name() const = 0;

    const std::shared_ptr<detail::ObjectCell>& cell() const { return cell_; }

  protected:
    // Clears the liveness cell; every handle reads absent afterwards. Called by the engine on destruction.
    void MarkDestroyed() { cell_->object = nullptr; }
    friend class EngineAccess;

  private:
    int64_t id_;
    std::shared_ptr<detail::ObjectCell> cell_;
};

// Destroys a scene object (with its children) or a component at the end of the current frame, or after
// `delaySeconds` of engine time. Null or already destroyed objects are ignored. A transform cannot be
// destroyed on its own (logged as an error).
void Destroy(Object* object, double delaySeconds = 0);
// Whether a Destroy without delay of the object (or, for a component or scene object, of the scene object or
// one of its ancestors) is waiting for the end of the frame: the object still exists but is on its way out.
bool DestroyRequested(const Object* object);
// Destroys now: OnDisable and OnDestroy run before the call returns.
void DestroyImmediate(Object* object);
// Marks the root of the object's hierarchy to survive scene loads. For a component, its scene object.
void DontDestroyOnLoad(Object* object);

}  // namespace eng
