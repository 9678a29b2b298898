// 3D physics on Bullet: colliders (box, sphere), rigid bodies, and the world that steps them.
//
// A collider gives its scene object a shape in the one 3D world of the process. Without a Rigidbody on the
// same object it is static (it follows its transform, as a scene's walls and floors do); with one, the pair
// is one Bullet rigid body: dynamic (the world moves it and writes its transform back after each step), or
// kinematic (it follows its transform and pushes dynamic bodies). Moving the transform of a dynamic body from
// code teleports it. One collider per body; the shape's size is taken with the object's scale when the
// collider is enabled.
//
// The world is stepped once per engine physics step (Time::fixedDeltaTime), after every FixedUpdate, and
// then delivers contact notifications (ContactEvents.h). A contact counts as touching while some contact
// point lies within kContactOffset of the surfaces. As in engines, a collision needs a dynamic body on one
// side, a trigger contact any rigid body (kinematic ones included); two static colliders never meet. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/ContactEvents.h"
#include "platform/engine/MathTypes.h"

class btCollisionShape;
class btCollisionObject;

namespace eng {

class Rigidbody;

namespace detail {
// Deletes library objects where their definitions are known (Physics.cpp).
struct BulletDelete {
    void operator()(btCollisionShape* shape) const;
    void operator()(btCollisionObject* object) const;
};
}  // namespace detail
using CollisionShapePtr = std::unique_ptr<btCollisionShape, detail::BulletDelete>;

class Collider : public Component {
  public:
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void setIsTrigger(bool trigger);
    // The rigid body this collider belongs to, or nullptr for a static collider.
    Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

  protected:
    // The shape at the given world scale; owned by the collider.
    virtual CollisionShapePtr MakeShape(Vector3 scale) const = 0;

  private:
    friend class Rigidbody;
    friend class Physics;
    friend struct Physics3DWorld;
    // Removes the collider's object from the world and adds it again (its body kind may have changed).
    void Rebuild();
    void AddToWorld();
    void RemoveFromWorld();

    bool isTrigger_ = false;
    bool inWorld_ = false;
    CollisionShapePtr shape_;
    std::unique_ptr<btCollisionObject, detail::BulletDelete> object_;  // a btRigidBody when it has a body
    Handle<Rigidbody> body_;
    Vector3 syncedPosition_;
    Quaternion syncedRotation_;
    size_t worldSlot_ = SIZE_MAX;  // index in the world's list
    detail::ContactHandlerCache handlers_;
};

class BoxCollider : public Collider {
  public:
    BoxCollider() = default;
    explicit BoxCollider(Vector3 edges) : size(edges) {}
    // Edge lengths before scaling. Read when the collider is enabled.
    Vector3 size{1, 1, 1};

  protected:
    CollisionShapePtr MakeShape(Vector3 scale) const override;
};

class SphereCollider : public Collider {
  public:
    SphereCollider() = default;
    explicit SphereCollider(float r) : radius(r) {}
    // Before scaling (by the largest axis of the scale). Read when the collider is enabled.
    float radius = 0.5f;

  protected:
    CollisionShapePtr MakeShape(Vector3 scale) const override;
};

class Rigidbody : public Component {
  public:
    // Mass in kilograms (> 0); kinematic bodies ignore it.
    float mass() const { return mass_; }
    void setMass(float mass);
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool use);
    bool isKinematic() const { return isKinematic_; }
    void setIsKinematic(bool kinematic);

    // Linear velocity in world units per second (zero without a collider).
    Vector3 velocity() const;
    void setVelocity(Vector3 v);

    void OnEnable() override;
    void OnDisable() override;

  private:
    friend class Collider;
    friend struct Physics3DWorld;
    Collider* collider() const;

    float mass_ = 1;
    bool useGravity_ = true;
    bool isKinematic_ = false;
};

class Physics {
  public:
    // The distance from a surface within which a contact point counts as touching.
    static constexpr float kContactOffset = 0.01f;

    static Vector3 gravity();
    static void setGravity(Vector3 g);
    // Colliders in the world now, and the pairs touching after the last step.
    static size_t colliderCount();
    static size_t contactCount();
    // What the physics library's world itself holds: collision objects (bodies), the shapes they use, and the
    // broadphase's overlapping pairs (tests check that objects that left leave nothing behind there).
    static size_t libraryObjectCount();
    static size_t libraryShapeCount();
    static size_t libraryPairCount();
    // Advances the world by seconds and delivers the step's notifications, as the engine's physics step
    // does (tests and benchmarks; the engine calls it with Time::fixedDeltaTime).
    static void Simulate(float seconds);
    // Whether resting bodies may fall asleep (the default). A sleeping body is not simulated until something
    // touches or moves it; its contacts stay reported.
    static void setSleepingAllowed(bool allowed);
    // Advances only the library's world, without synchronising transforms or tracking contacts (the
    // baseline of the benchmarks).
    static void StepLibraryOnly(float seconds);
};

}  // namespace eng
