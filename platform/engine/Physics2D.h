// 2D physics on Box2D: colliders (box, circle), rigid bodies, and the world that steps them.
//
// The 2D world lies in the XY plane: a body takes x and y of its transform's position and the rotation about
// Z. Each 2D collider is one Box2D body with one fixture: static without a Rigidbody2D on the same object,
// else dynamic or kinematic as the Rigidbody2D says (dynamic bodies write their transform back after each
// step; moving the transform from code teleports the body). A trigger collider is a sensor. Sizes are taken
// with the object's scale when the collider is enabled. As in the library, only pairs with at least one
// dynamic body touch.
//
// The world is stepped once per engine physics step, after every FixedUpdate, and then
// delivers the 2D contact notifications (ContactEvents.h). Main thread only.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/ContactEvents.h"
#include "platform/engine/MathTypes.h"

class b2Body;
class b2Shape;

namespace eng {

class Rigidbody2D;

class Collider2D : public Component {
  public:
    ~Collider2D() override;

    bool isTrigger() const { return isTrigger_; }
    void setIsTrigger(bool trigger);
    Rigidbody2D* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

  protected:
    virtual std::unique_ptr<b2Shape> MakeShape(Vector2 scale) const = 0;

  private:
    friend class Rigidbody2D;
    friend struct Physics2DWorld;
    void Rebuild();
    void AddToWorld();
    void RemoveFromWorld();

    bool isTrigger_ = false;
    b2Body* body_ = nullptr;  // owned by the library's world
    Handle<Rigidbody2D> rigidbody_;
    Vector2 syncedPosition_;
    Quaternion syncedRotation_;
    float syncedAngle_ = 0;  // radians
    size_t worldSlot_ = SIZE_MAX;
    detail::ContactHandlerCache handlers_;
};

class BoxCollider2D : public Collider2D {
  public:
    BoxCollider2D() = default;
    explicit BoxCollider2D(Vector2 edges) : size(edges) {}
    Vector2 size{1, 1};

  protected:
    std::unique_ptr<b2Shape> MakeShape(Vector2 scale) const override;
};

class CircleCollider2D : public Collider2D {
  public:
    CircleCollider2D() = default;
    explicit CircleCollider2D(float r) : radius(r) {}
    float radius = 0.5f;

  protected:
    std::unique_ptr<b2Shape> MakeShape(Vector2 scale) const override;
};

enum class RigidbodyType2D { Dynamic, Kinematic, Static };

class Rigidbody2D : public Component {
  public:
    RigidbodyType2D bodyType() const { return bodyType_; }
    void setBodyType(RigidbodyType2D type);
    // Multiplier of the world's gravity (0: none).
    float gravityScale() const { return gravityScale_; }
    void setGravityScale(float scale);
    Vector2 velocity() const;
    void setVelocity(Vector2 v);

    void OnEnable() override;
    void OnDisable() override;

  private:
    friend class Collider2D;
    Collider2D* collider() const;

    RigidbodyType2D bodyType_ = RigidbodyType2D::Dynamic;
    float gravityScale_ = 1;
};

class Physics2D {
  public:
    static Vector2 gravity();
    static void setGravity(Vector2 g);
    static size_t colliderCount();
    static size_t contactCount();
    // Advances the world and delivers the step's notifications, as the engine's physics step does.
    static void Simulate(float seconds);
    // Whether resting bodies may fall asleep (the default); their contacts stay reported.
    static void setSleepingAllowed(bool allowed);
    // Advances only the library's world (the benchmarks' baseline).
    static void StepLibraryOnly(float seconds);
};

}  // namespace eng
