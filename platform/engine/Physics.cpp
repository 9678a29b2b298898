/*
 * Connects the engine's colliders and rigid bodies to one Bullet world. An enabled collider builds
 * its own Bullet shape and object, and an active Rigidbody beside it decides whether that object
 * is static, kinematic or dynamic. A step copies transforms moved by code into Bullet, advances
 * the simulation, copies dynamic bodies back, gathers the contacts and then delivers them.
 * Settings that are applied while the Bullet object is built change through Collider::Rebuild.
 */
#include "platform/engine/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/engine/ContactWorld.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EngineInternal.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"

namespace eng {

namespace {

btVector3 ToBt(Vector3 v) {
    return {v.x, v.y, v.z};
}
Vector3 FromBt(const btVector3& v) {
    return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())};
}
btQuaternion ToBt(Quaternion q) {
    return {q.x, q.y, q.z, q.w};
}
Quaternion FromBt(const btQuaternion& q) {
    return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()),
            static_cast<float>(q.w())};
}

Vector3 Abs(Vector3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

}  // namespace

// The process's 3D world. Lives until the process ends; registered with the engine's physics step on first
// use.
struct Physics3DWorld
    : detail::ContactWorld<Physics3DWorld, Collider, IContactHandler, Collision, ContactPoint> {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Declared last because it takes pointers to the members above, which must be built before it
    // and outlive it.
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    static constexpr std::array kCollisionCalls{&IContactHandler::OnCollisionEnter,
                                                &IContactHandler::OnCollisionStay,
                                                &IContactHandler::OnCollisionExit};
    static constexpr std::array kTriggerCalls{
        &IContactHandler::OnTriggerEnter, &IContactHandler::OnTriggerStay, &IContactHandler::OnTriggerExit};
    static size_t& SlotOf(Collider* c) { return c->worldSlot_; }
    static detail::ContactHandlerCache& HandlerCacheOf(Collider* c) { return c->handlers_; }

    Physics3DWorld() {
        world.setGravity(btVector3(0, -9.81f, 0));
        // The step length is read on each run of the hook, so a changed fixedDeltaTime applies
        // from the next step. The hook holds this, which Get never deletes.
        Engine::AddPhysicsStepHook([this] { Step(static_cast<float>(Time::fixedDeltaTime()), true); });
    }

    static Physics3DWorld& Get() {
        static auto* w = new Physics3DWorld;  // lives until process exit
        return *w;
    }

    // Transforms to the library: static and kinematic objects follow theirs; a dynamic body whose
    // transform was moved by code since the last step is teleported.
    void SyncIn() {
        for (Collider* c : colliders) {
            Transform* t = c->transform();
            Vector3 p = t->position();
            Quaternion q = t->rotation();
            // Compares with the pose last exchanged with Bullet, so a body that only the
            // simulation moved is left alone. The test is approximate: a shift of 0.000001 has a
            // squared distance of 1e-12, below 1e-10, and is not passed on.
            if (p == c->syncedPosition_ && q == c->syncedRotation_) continue;
            btTransform xf(ToBt(q), ToBt(p));
            btCollisionObject* o = c->object_.get();
            if (auto* body = btRigidBody::upcast(o)) {
                if (body->isKinematicObject()) {
                    body->setWorldTransform(xf);
                } else {
                    body->setCenterOfMassTransform(xf);
                }
                body->setInterpolationWorldTransform(xf);
                body->activate(true);
            } else {
                o->setWorldTransform(xf);
            }
            c->syncedPosition_ = p;
            c->syncedRotation_ = q;
        }
    }

    // Dynamic bodies to their transforms.
    void SyncOut() {
        for (Collider* c : colliders) {
            auto* body = btRigidBody::upcast(c->object_.get());
            // Sleeping bodies have not moved, and static and kinematic ones take their pose from
            // the transform, not the other way round.
            if (!body || body->isStaticOrKinematicObject() || !body->isActive()) continue;
            const btTransform& xf = body->getWorldTransform();
            Transform* t = c->transform();
            t->setPosition(FromBt(xf.getOrigin()));
            t->setRotation(FromBt(xf.getRotation()));
            // Records what the transform now reports rather than Bullet's own numbers; a rounding
            // difference between them could otherwise look like a move by code in the next SyncIn.
            c->syncedPosition_ = t->position();
            c->syncedRotation_ = t->rotation();
        }
    }

    void Collect() {
        BeginContacts();
        const int manifolds = dispatcher.getNumManifolds();
        for (int i = 0; i < manifolds; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            const int n = m->getNumContacts();
            if (n == 0) continue;
            auto* a = static_cast<Collider*>(m->getBody0()->getUserPointer());
            auto* b = static_cast<Collider*>(m->getBody1()->getUserPointer());
            if (!a || !b) continue;
            const size_t first = points.size();
            for (int k = 0; k < n; ++k) {
                const btManifoldPoint& pt = m->getContactPoint(k);
                // Bullet also keeps points of shapes that are slightly apart; a negative distance
                // means they overlap.
                if (pt.getDistance() > Physics::kContactOffset) continue;
                points.push_back({FromBt(pt.getPositionWorldOnB()), FromBt(pt.m_normalWorldOnB),
                                  static_cast<float>(pt.getDistance())});  // normal from b towards a
            }
            if (points.size() == first) continue;
            // One trigger side makes the whole pair a trigger contact, which is reported even when
            // neither side is dynamic.
            const bool trigger = a->isTrigger() || b->isTrigger();
            if (!trigger && !IsDynamic(m->getBody0()) && !IsDynamic(m->getBody1())) continue;
            Touch(a, b, trigger, first);
        }
        EndContacts();
    }

    static bool IsDynamic(const btCollisionObject* o) { return !o->isStaticOrKinematicObject(); }

    static Vector3 VelocityOf(const Collider* c) {
        auto* body = c ? btRigidBody::upcast(c->object_.get()) : nullptr;
        return body ? FromBt(body->getLinearVelocity()) : Vector3{};
    }

    void Step(float seconds, bool notify) {
        // The short way is taken only when no contact is open either: after the last collider has
        // gone, the tracked contacts still need a full pass.
        if (colliders.empty() && tracker.size() == 0) {
            StepWithoutLibrary(notify);
            return;
        }
        SyncIn();
        // With 0 substeps Bullet advances by the whole of seconds at once instead of dividing it
        // into fixed steps of its own.
        world.stepSimulation(seconds, 0);
        SyncOut();
        Collect();
        if (notify) Deliver();
    }
};

void detail::BulletDelete::operator()(btCollisionShape* shape) const {
    delete shape;
}
void detail::BulletDelete::operator()(btCollisionObject* object) const {
    delete object;
}

// ---- Collider

Collider::~Collider() {
    RemoveFromWorld();
}

void Collider::setIsTrigger(bool trigger) {
    if (isTrigger_ == trigger) return;
    isTrigger_ = trigger;
    if (inWorld_) Rebuild();
}

Rigidbody* Collider::attachedRigidbody() const {
    // The handle dates from when the collider was last built, so a Rigidbody destroyed or disabled
    // since then is filtered out here.
    Rigidbody* rb = body_.Get();
    return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

void Collider::OnEnable() {
    AddToWorld();
}

void Collider::OnDisable() {
    RemoveFromWorld();
}

void Collider::Rebuild() {
    if (!inWorld_) return;
    auto& w = Physics3DWorld::Get();
    // The collider keeps its place in the world's list and its contacts: only the library object changes.
    w.world.removeCollisionObject(object_.get());
    // The object points to the shape, so it goes first. Clearing inWorld_ lets AddToWorld pass its
    // guard, and the kept worldSlot_ stops it from listing the collider twice.
    object_.reset();
    shape_.reset();
    inWorld_ = false;
    AddToWorld();
}

void Collider::AddToWorld() {
    if (inWorld_ || !gameObject()) return;
    auto& w = Physics3DWorld::Get();
    Transform* t = transform();
    shape_ = MakeShape(Abs(t->lossyScale()));
    btTransform xf(ToBt(t->rotation()), ToBt(t->position()));
    Rigidbody* rb = gameObject()->GetComponent<Rigidbody>();
    if (rb && !rb->isActiveAndEnabled()) rb = nullptr;
    body_ = Handle<Rigidbody>(rb);
    int flags = 0;
    if (rb) {
        const bool kinematic = rb->isKinematic();
        // Bullet treats mass 0 as immovable by forces, which suits a body driven by its transform;
        // its inertia stays zero.
        const btScalar mass = kinematic ? 0 : rb->mass();
        btVector3 inertia(0, 0, 0);
        if (!kinematic) shape_->calculateLocalInertia(mass, inertia);
        // No motion state is given, so after the start transform poses pass only through SyncIn
        // and SyncOut.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape_.get(), inertia);
        info.m_startWorldTransform = xf;
        auto* body = new btRigidBody(info);
        object_.reset(body);
        if (kinematic) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        // Must be set before the body joins the world, because addRigidBody gives it the world's
        // gravity unless this flag is there.
        if (!rb->useGravity()) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    } else {
        object_.reset(new btCollisionObject());
        object_->setCollisionShape(shape_.get());
        object_->setWorldTransform(xf);
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    // Bullet still finds the contacts of such an object but does not push anything apart.
    if (isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    object_->setCollisionFlags(object_->getCollisionFlags() | flags);
    // Collect gets from Bullet's objects back to the colliders through this pointer.
    object_->setUserPointer(this);
    if (auto* body = btRigidBody::upcast(object_.get())) {
        if (body->isKinematicObject()) {
            // Kinematic bodies meet static colliders too, so that their triggers report them; the solid
            // contacts of such a pair are dropped when they are collected (neither side is dynamic).
            w.world.addRigidBody(body, btBroadphaseProxy::KinematicFilter, btBroadphaseProxy::AllFilter);
        } else {
            w.world.addRigidBody(body);
        }
        if (!rb->useGravity()) body->setGravity(btVector3(0, 0, 0));
    } else {
        // The mask leaves out other static objects, so two colliders without bodies never form a
        // pair, even if one is a trigger.
        w.world.addCollisionObject(object_.get(), btBroadphaseProxy::StaticFilter,
                                   btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
    // Recorded as already exchanged, so that the first SyncIn does not take the placement for a
    // move.
    syncedPosition_ = t->position();
    syncedRotation_ = t->rotation();
    if (worldSlot_ == SIZE_MAX) w.Add(this);
    inWorld_ = true;
}

void Collider::RemoveFromWorld() {
    if (!inWorld_) return;
    auto& w = Physics3DWorld::Get();
    w.world.removeCollisionObject(object_.get());
    w.Remove(this);
    object_.reset();
    shape_.reset();
    body_.reset();
    inWorld_ = false;
}

CollisionShapePtr BoxCollider::MakeShape(Vector3 scale) const {
    // Bullet takes half extents: size (2, 1, 1) with scale (1, 2, 1) gives (1, 1, 0.5).
    Vector3 half = Vector3::Scale(size, scale) * 0.5f;
    return CollisionShapePtr(new btBoxShape(ToBt(Abs(half))));
}

CollisionShapePtr SphereCollider::MakeShape(Vector3 scale) const {
    // A sphere cannot be stretched, so the largest axis decides: radius 0.5 with scale (1, 3, 2)
    // gives 1.5.
    float s = std::max({scale.x, scale.y, scale.z});
    return CollisionShapePtr(new btSphereShape(std::fabs(radius * s)));
}

// ---- Rigidbody

Collider* Rigidbody::collider() const {
    return gameObject() ? gameObject()->GetComponent<Collider>() : nullptr;
}

void Rigidbody::setMass(float mass) {
    // The negated test also catches NaN. Zero must not pass, since Bullet would make the body
    // static.
    if (!(mass > 0) || !std::isfinite(mass)) {
        Log::Warning("Rigidbody.mass must be a positive number");
        return;
    }
    mass_ = mass;
    // Mass and inertia are given to Bullet at construction. A collider outside the world ignores
    // the call and reads mass_ when it is added.
    if (Collider* c = collider()) c->Rebuild();
}

void Rigidbody::setUseGravity(bool use) {
    if (useGravity_ == use) return;
    useGravity_ = use;
    if (Collider* c = collider()) c->Rebuild();
}

void Rigidbody::setIsKinematic(bool kinematic) {
    if (isKinematic_ == kinematic) return;
    isKinematic_ = kinematic;
    if (Collider* c = collider()) c->Rebuild();
}

Vector3 Rigidbody::velocity() const {
    Collider* c = collider();
    auto* body = c ? btRigidBody::upcast(c->object_.get()) : nullptr;
    return body ? FromBt(body->getLinearVelocity()) : Vector3{};
}

void Rigidbody::setVelocity(Vector3 v) {
    Collider* c = collider();
    if (auto* body = c ? btRigidBody::upcast(c->object_.get()) : nullptr) {
        body->setLinearVelocity(ToBt(v));
        // Without this a sleeping body would stay still despite its new velocity.
        body->activate(true);
    }
}

void Rigidbody::OnEnable() {
    // Covers a collider that was enabled first and was built as static. One enabled later is not
    // in the world yet, so this does nothing and its AddToWorld finds the Rigidbody itself.
    if (Collider* c = collider()) c->Rebuild();
}

void Rigidbody::OnDisable() {
    // The collider turns static again (unless it is going away too).
    if (Collider* c = collider(); c && c->isActiveAndEnabled()) {
        c->body_.reset();
        c->Rebuild();
    }
}

// ---- Physics

Vector3 Physics::gravity() {
    return FromBt(Physics3DWorld::Get().world.getGravity());
}
void Physics::setGravity(Vector3 g) {
    Physics3DWorld::Get().world.setGravity(ToBt(g));
}
size_t Physics::colliderCount() {
    return Physics3DWorld::Get().colliders.size();
}
size_t Physics::contactCount() {
    return Physics3DWorld::Get().tracker.size();
}
size_t Physics::libraryObjectCount() {
    return static_cast<size_t>(Physics3DWorld::Get().world.getNumCollisionObjects());
}
size_t Physics::libraryShapeCount() {
    const auto& objects = Physics3DWorld::Get().world.getCollisionObjectArray();
    size_t shapes = 0;
    for (int i = 0; i < objects.size(); ++i) shapes += objects[i]->getCollisionShape() != nullptr ? 1 : 0;
    return shapes;
}
size_t Physics::libraryPairCount() {
    return static_cast<size_t>(
        Physics3DWorld::Get().world.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs());
}
void Physics::Simulate(float seconds) {
    Physics3DWorld::Get().Step(seconds, true);
}
void Physics::setSleepingAllowed(bool allowed) {
    // This switch is a Bullet global, so it applies to the whole process. It does not wake bodies
    // that already sleep, hence the loop.
    gDisableDeactivation = !allowed;
    if (!allowed)
        for (Collider* c : Physics3DWorld::Get().colliders) c->object_->activate(true);
}
// Moves bodies inside Bullet only: transforms and tracked contacts stay as they were until a full
// Step.
void Physics::StepLibraryOnly(float seconds) {
    Physics3DWorld::Get().world.stepSimulation(seconds, 0);
}

}  // namespace eng
