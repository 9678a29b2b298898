// Physics contact notifications: the arguments of a contact and the handler interfaces that components
// implement to receive them.
//
// The physics worlds (Physics.h for 3D, Physics2D.h for 2D) deliver, after each physics step, to every live
// component of both objects of a contact that implements the handler interface, in component order:
//   collision enter   the step in which two solid colliders first touch
//   collision stay    every later step while they still touch
//   collision exit    the first step in which they no longer touch, or when either collider is disabled or
//                     destroyed (then delivered at the next physics step, to the side that is still there)
// and the same three for triggers (a contact in which at least one collider is a trigger: it reports the
// overlap but does not push). As engines do, notifications also reach components that are disabled, so a
// script can enable itself in response. A handler that throws is logged as an error with its text and the
// others still run. Handlers may move, destroy or create objects: the next step sees the change.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"

namespace eng {

class Component;
class Collider;
class Rigidbody;
class Collider2D;
class Rigidbody2D;
class GameObject;

// One point of a 3D contact, seen from the receiving object: the normal points from the other collider
// towards this one; separation is negative while the shapes overlap.
struct ContactPoint {
    Vector3 point;
    Vector3 normal;
    float separation = 0;
};

// The argument of a 3D collision notification, seen from the receiving object: collider, rigidbody and
// gameObject name the other side (they read absent once it is destroyed); contacts is empty on exit.
struct Collision {
    Handle<Collider> collider;
    Handle<Rigidbody> rigidbody;
    Handle<GameObject> gameObject;
    Vector3 relativeVelocity;  // this body's velocity minus the other's
    std::vector<ContactPoint> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
};

struct ContactPoint2D {
    Vector2 point;
    Vector2 normal;  // from the other collider towards this one
    float separation = 0;
};

// The argument of a 2D collision notification: collider names the other side, otherCollider this side.
struct Collision2D {
    Handle<Collider2D> collider;
    Handle<Collider2D> otherCollider;
    Handle<Rigidbody2D> rigidbody;
    Handle<GameObject> gameObject;
    Vector2 relativeVelocity;
    std::vector<ContactPoint2D> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
};

namespace detail {
// The contact handlers of a collider's object, kept until its components change (ContactDelivery.h).
struct ContactHandlerCache {
    uint64_t version = UINT64_MAX;
    std::vector<std::pair<Component*, void*>> handlers;
};
}  // namespace detail

// 3D notifications. Triggers pass the other collider (nullptr once it is destroyed).
class IContactHandler {
  public:
    virtual ~IContactHandler() = default;
    virtual void OnCollisionEnter(const Collision&) {}
    virtual void OnCollisionStay(const Collision&) {}
    virtual void OnCollisionExit(const Collision&) {}
    virtual void OnTriggerEnter(Collider*) {}
    virtual void OnTriggerStay(Collider*) {}
    virtual void OnTriggerExit(Collider*) {}
};

// 2D notifications.
class IContactHandler2D {
  public:
    virtual ~IContactHandler2D() = default;
    virtual void OnCollisionEnter2D(const Collision2D&) {}
    virtual void OnCollisionStay2D(const Collision2D&) {}
    virtual void OnCollisionExit2D(const Collision2D&) {}
    virtual void OnTriggerEnter2D(Collider2D*) {}
    virtual void OnTriggerStay2D(Collider2D*) {}
    virtual void OnTriggerExit2D(Collider2D*) {}
};

}  // namespace eng
