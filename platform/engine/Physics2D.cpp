/*
 * Mirrors engine transforms into a Box2D world and writes simulated motion back. A collider builds
 * its body when enabled and registers with one process-wide Physics2DWorld, which visits the
 * registered colliders each step. A step pushes changed transforms in, advances the library,
 * writes awake dynamic bodies out, gathers touching pairs and then delivers notifications. The
 * synced position, rotation and angle on each collider tell a move made by code from one made by
 * the simulation. Changes that Box2D fixes at creation, such as body kind or sensor flag, go
 * through Rebuild, which replaces the body but keeps the collider's registration.
 */
#include "platform/engine/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/engine/ContactWorld.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EngineInternal.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace eng {

namespace {

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
// Box2D's recommended iteration counts.
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;

Vector2 PlanarPosition(const Transform* t) {
    Vector3 p = t->position();
    return {p.x, p.y};
}
// Box2D wants radians, so a z angle of 90 degrees becomes about 1.5708.
float PlanarAngle(const Transform* t) {
    return t->eulerAngles().z * kDegToRad;
}
Vector2 FromB2(const b2Vec2& v) {
    return {v.x, v.y};
}

}  // namespace

struct Physics2DWorld
    : detail::ContactWorld<Physics2DWorld, Collider2D, IContactHandler2D, Collision2D, ContactPoint2D> {
    b2World world{b2Vec2(0, -9.81f)};

    static constexpr std::array kCollisionCalls{&IContactHandler2D::OnCollisionEnter2D,
                                                &IContactHandler2D::OnCollisionStay2D,
                                                &IContactHandler2D::OnCollisionExit2D};
    static constexpr std::array kTriggerCalls{&IContactHandler2D::OnTriggerEnter2D,
                                              &IContactHandler2D::OnTriggerStay2D,
                                              &IContactHandler2D::OnTriggerExit2D};
    static size_t& SlotOf(Collider2D* c) { return c->worldSlot_; }
    static detail::ContactHandlerCache& HandlerCacheOf(Collider2D* c) { return c->handlers_; }

    Physics2DWorld() {
        // The hook keeps a raw this, which stays valid because Get never deletes the world.
        Engine::AddPhysicsStepHook([this] { Step(static_cast<float>(Time::fixedDeltaTime()), true); });
    }
    static Physics2DWorld& Get() {
        static auto* w = new Physics2DWorld;  // lives until process exit
        return *w;
    }

    // The comparison is exact, so any x, y or rotation difference since the last sync counts as a
    // move by code and teleports the body. A change of z alone is ignored. SetTransform does not
    // wake a sleeping body, hence the SetAwake.
    void SyncIn() {
        for (Collider2D* c : colliders) {
            Transform* t = c->transform();
            Vector2 p = PlanarPosition(t);
            Quaternion q = t->rotation();
            if (p == c->syncedPosition_ && q == c->syncedRotation_) continue;
            const float angle = PlanarAngle(t);
            c->body_->SetTransform(b2Vec2(p.x, p.y), angle);
            c->body_->SetAwake(true);
            c->syncedPosition_ = p;
            c->syncedRotation_ = q;
            c->syncedAngle_ = angle;
        }
    }

    void SyncOut() {
        for (Collider2D* c : colliders) {
            b2Body* b = c->body_;
            if (b->GetType() != b2_dynamicBody || !b->IsAwake()) continue;
            Transform* t = c->transform();
            const b2Vec2& bp = b->GetPosition();
            const Vector2 p{bp.x, bp.y};
            if (!(p == c->syncedPosition_)) {
                t->setPosition({p.x, p.y, t->position().z});
                // Read back from the transform rather than copied from p: the stored world
                // position may differ by rounding, and SyncIn would take that difference for a
                // move by code.
                c->syncedPosition_ = PlanarPosition(t);
            }
            const float angle = b->GetAngle();
            if (std::fabs(angle - c->syncedAngle_) > 1e-7f) {
                Vector3 e = t->eulerAngles();
                // Only the z angle is replaced, so tilts about x and y are kept; an angle of
                // 1.5708 is written as about 90 degrees.
                t->setEulerAngles({e.x, e.y, angle / kDegToRad});
                c->syncedAngle_ = angle;
            }
            c->syncedRotation_ = t->rotation();
        }
    }

    void Collect() {
        BeginContacts();
        for (b2Contact* k = world.GetContactList(); k; k = k->GetNext()) {
            // Box2D lists a contact as soon as two bounding boxes overlap, so pairs whose shapes
            // do not touch are dropped here.
            if (!k->IsTouching() || !k->IsEnabled()) continue;
            auto* a = reinterpret_cast<Collider2D*>(k->GetFixtureA()->GetUserData().pointer);
            auto* b = reinterpret_cast<Collider2D*>(k->GetFixtureB()->GetUserData().pointer);
            if (!a || !b) continue;
            const bool trigger = k->GetFixtureA()->IsSensor() || k->GetFixtureB()->IsSensor();
            // Index in the shared points list where this pair's points begin. A trigger pair adds
            // none, so its range is empty.
            const size_t first = points.size();
            if (!trigger) {
                b2WorldManifold wm;
                k->GetWorldManifold(&wm);
                const int n = k->GetManifold()->pointCount;
                for (int i = 0; i < n; ++i) {
                    // Box2D's normal points from A to B; seen from A, the other pushes along -normal.
                    points.push_back({FromB2(wm.points[i]), FromB2(-wm.normal), wm.separations[i]});
                }
            }
            Touch(a, b, trigger, first);
        }
        EndContacts();
    }

    static Vector2 VelocityOf(const Collider2D* c) {
        return c && c->body_ ? FromB2(c->body_->GetLinearVelocity()) : Vector2{};
    }

    // The order matters: SyncIn lets the library see moves made by code, and SyncOut precedes
    // Deliver so that handlers read the new transforms. Deliver runs after world.Step has returned
    // because Box2D refuses to create or destroy bodies during a step.
    void Step(float seconds, bool notify) {
        if (colliders.empty()) {
            StepWithoutLibrary(notify);
            return;
        }
        SyncIn();
        world.Step(seconds, kVelocityIterations, kPositionIterations);
        SyncOut();
        Collect();
        if (notify) Deliver();
    }
};

// ---- Collider2D

Collider2D::~Collider2D() {
    // Does nothing if OnDisable already removed the body; otherwise the fixture would keep a
    // pointer to a destroyed collider, which Collect would read.
    RemoveFromWorld();
}

void Collider2D::setIsTrigger(bool trigger) {
    if (isTrigger_ == trigger) return;
    isTrigger_ = trigger;
    // The sensor flag is read when the fixture is created, so a live body is replaced.
    Rebuild();
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
    Rigidbody2D* rb = rigidbody_.Get();
    return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

void Collider2D::OnEnable() {
    AddToWorld();
}
void Collider2D::OnDisable() {
    RemoveFromWorld();
}

// Does nothing without a body, since AddToWorld will read the current settings later. The new body
// starts with zero velocity. worldSlot_ is left alone so that AddToWorld does not register the
// collider twice.
void Collider2D::Rebuild() {
    if (!body_) return;
    auto& w = Physics2DWorld::Get();
    w.world.DestroyBody(body_);
    body_ = nullptr;
    AddToWorld();
}

void Collider2D::AddToWorld() {
    if (body_ || !gameObject()) return;
    auto& w = Physics2DWorld::Get();
    Transform* t = transform();
    Rigidbody2D* rb = gameObject()->GetComponent<Rigidbody2D>();
    // A disabled Rigidbody2D counts as absent, which leaves the body static.
    if (rb && !rb->isActiveAndEnabled()) rb = nullptr;
    rigidbody_ = Handle<Rigidbody2D>(rb);
    b2BodyDef def;
    def.type = b2_staticBody;
    if (rb) {
        switch (rb->bodyType()) {
            case RigidbodyType2D::Dynamic:
                def.type = b2_dynamicBody;
                break;
            case RigidbodyType2D::Kinematic:
                def.type = b2_kinematicBody;
                break;
            case RigidbodyType2D::Static:
                break;
        }
        def.gravityScale = rb->gravityScale();
    }
    Vector2 p = PlanarPosition(t);
    def.position.Set(p.x, p.y);
    def.angle = PlanarAngle(t);
    body_ = w.world.CreateBody(&def);
    Vector3 s = t->lossyScale();
    // Absolute values keep a mirrored object's shape positive: scale (-2, 3) is passed as (2, 3).
    std::unique_ptr<b2Shape> shape = MakeShape({std::fabs(s.x), std::fabs(s.y)});
    b2FixtureDef fixture;
    fixture.shape = shape.get();  // copied by CreateFixture
    // Box2D derives mass from density times area, so a dynamic 2 by 3 box has mass 6.
    fixture.density = 1;
    fixture.friction = 0.4f;
    fixture.isSensor = isTrigger_;
    fixture.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body_->CreateFixture(&fixture);
    // Recording the starting pose keeps the next SyncIn from treating the new body as moved.
    syncedPosition_ = p;
    syncedAngle_ = def.angle;
    syncedRotation_ = t->rotation();
    if (worldSlot_ == SIZE_MAX) w.Add(this);
}

void Collider2D::RemoveFromWorld() {
    if (!body_) return;
    auto& w = Physics2DWorld::Get();
    w.world.DestroyBody(body_);
    body_ = nullptr;
    rigidbody_.reset();
    w.Remove(this);
}

std::unique_ptr<b2Shape> BoxCollider2D::MakeShape(Vector2 scale) const {
    auto box = std::make_unique<b2PolygonShape>();
    // SetAsBox takes half extents: size (1, 2) at scale (3, 1) gives 1.5 and 1.
    box->SetAsBox(std::fabs(size.x * scale.x) * 0.5f, std::fabs(size.y * scale.y) * 0.5f);
    return box;
}

std::unique_ptr<b2Shape> CircleCollider2D::MakeShape(Vector2 scale) const {
    auto circle = std::make_unique<b2CircleShape>();
    // A circle cannot stretch, so the larger axis decides: radius 0.5 at scale (2, 3) becomes 1.5.
    circle->m_radius = std::fabs(radius * std::max(scale.x, scale.y));
    return circle;
}

// ---- Rigidbody2D

Collider2D* Rigidbody2D::collider() const {
    return gameObject() ? gameObject()->GetComponent<Collider2D>() : nullptr;
}

void Rigidbody2D::setBodyType(RigidbodyType2D type) {
    if (bodyType_ == type) return;
    bodyType_ = type;
    if (Collider2D* c = collider()) c->Rebuild();
}

void Rigidbody2D::setGravityScale(float scale) {
    gravityScale_ = scale;
    Collider2D* c = collider();
    // Applied to the live body, which keeps its velocity; without one, AddToWorld reads the stored
    // value later.
    if (c && c->body_ && c->attachedRigidbody() == this) c->body_->SetGravityScale(scale);
}

Vector2 Rigidbody2D::velocity() const {
    Collider2D* c = collider();
    return c && c->body_ && c->attachedRigidbody() == this ? FromB2(c->body_->GetLinearVelocity())
                                                           : Vector2{};
}

// The velocity is not stored here, so a call made before the collider has a body has no effect.
void Rigidbody2D::setVelocity(Vector2 v) {
    Collider2D* c = collider();
    if (c && c->body_ && c->attachedRigidbody() == this) {
        c->body_->SetLinearVelocity(b2Vec2(v.x, v.y));
        c->body_->SetAwake(true);
    }
}

void Rigidbody2D::OnEnable() {
    // A collider enabled earlier may have been built as static; rebuilding looks the Rigidbody2D
    // up again.
    if (Collider2D* c = collider()) c->Rebuild();
}
void Rigidbody2D::OnDisable() {
    // The check avoids making a new body for a collider that is itself disabled.
    if (Collider2D* c = collider(); c && c->isActiveAndEnabled()) c->Rebuild();
}

// ---- Physics2D

Vector2 Physics2D::gravity() {
    return FromB2(Physics2DWorld::Get().world.GetGravity());
}
void Physics2D::setGravity(Vector2 g) {
    Physics2DWorld::Get().world.SetGravity(b2Vec2(g.x, g.y));
}
size_t Physics2D::colliderCount() {
    return Physics2DWorld::Get().colliders.size();
}
size_t Physics2D::contactCount() {
    return Physics2DWorld::Get().tracker.size();
}
void Physics2D::Simulate(float seconds) {
    Physics2DWorld::Get().Step(seconds, true);
}
void Physics2D::setSleepingAllowed(bool allowed) {
    // Passing false also wakes the bodies that are asleep.
    Physics2DWorld::Get().world.SetAllowSleeping(allowed);
}
void Physics2D::StepLibraryOnly(float seconds) {
    // Bodies move on while their transforms keep the old values, as SyncOut is not run.
    Physics2DWorld::Get().world.Step(seconds, kVelocityIterations, kPositionIterations);
}

}  // namespace eng
