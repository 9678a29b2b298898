// ContactWorld: what the 3D and the 2D world share around their physics library: the list of colliders, the
// contact tracker, and each step's notifications to both sides of every contact. Not part of the public API.
//
// World derives from ContactWorld<World, ...> and provides, as static members (it is the colliders' friend):
//   size_t& SlotOf(C*)                                 the collider's index in `colliders`
//   ContactHandlerCache& HandlerCacheOf(C*)            the collider's cache of its object's handlers
//   Vector VelocityOf(const C*)                        the linear velocity of the collider's body (or zero)
//   kCollisionCalls, kTriggerCalls                     the handler's enter, stay and exit members, in order
// Per step it collects the touching pairs between BeginContacts() and EndContacts() (the points of a pair
// appended to `points`, then Touch()), and calls Deliver() when notifications are due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/ContactDelivery.h"
#include "platform/engine/ContactTracker.h"

namespace eng::detail {

template <class World, class C, class Handler, class CollisionArg, class Point>
struct ContactWorld {
    using Tracker = ContactTracker<C>;

    std::vector<C*> colliders;
    Tracker tracker;
    std::vector<typename Tracker::Touching> touches;
    std::vector<typename Tracker::Ended> ended;
    std::vector<Point> points;  // of the touching pairs, seen from side a
    CollisionArg scratch;       // the argument handed to the handlers, reused

    void Add(C* c) {
        World::SlotOf(c) = colliders.size();
        colliders.push_back(c);
    }
    void Remove(C* c) {
        size_t& slot = World::SlotOf(c);
        if (slot >= colliders.size()) return;
        C* last = colliders.back();
        colliders[slot] = last;
        World::SlotOf(last) = slot;
        colliders.pop_back();
        slot = SIZE_MAX;
        tracker.Remove(c);
    }

    void BeginContacts() {
        touches.clear();
        ended.clear();
        points.clear();
        tracker.Begin();
    }
    // A pair touching now, its points those appended since firstPoint.
    void Touch(C* a, C* b, bool trigger, size_t firstPoint) {
        touches.push_back(
            {a, b, trigger, tracker.Touch(a, b, trigger), firstPoint, points.size() - firstPoint});
    }
    void EndContacts() { tracker.End(ended); }

    // A step in which the library has nothing to simulate: the exits of removed colliders may still be due.
    void StepWithoutLibrary(bool notify) {
        touches.clear();
        ended.clear();
        tracker.Begin();
        tracker.End(ended);
        if (notify) Deliver();
    }

    void Deliver() {
        for (const auto& t : touches) {
            DeliverSide(t, true);
            DeliverSide(t, false);
        }
        for (const auto& e : ended) {
            DeliverEnded(e.goA, e.a, e.b, e.goB, e.trigger);
            DeliverEnded(e.goB, e.b, e.a, e.goA, e.trigger);
        }
        touches.clear();
        ended.clear();
        scratch = CollisionArg{};
    }

  private:
    static constexpr bool kNamesThisSide = requires(CollisionArg & arg) { arg.otherCollider; };

    static void Notify(Handler& h, ContactPhase phase, const CollisionArg& c) {
        (h.*World::kCollisionCalls[static_cast<size_t>(phase)])(c);
    }
    static void NotifyTrigger(Handler& h, ContactPhase phase, C* other) {
        (h.*World::kTriggerCalls[static_cast<size_t>(phase)])(other);
    }

    // One side of a touching pair: self hears about other.
    void DeliverSide(const typename Tracker::Touching& t, bool forA) {
        C* self = forA ? t.a : t.b;
        C* other = forA ? t.b : t.a;
        if (!self->alive()) return;
        const auto& cache = HandlersOf<Handler>(self->gameObject(), World::HandlerCacheOf(self));
        if (cache.handlers.empty()) return;
        if (t.trigger) {
            DeliverTo<Handler>(
                cache, [&](Handler& h) { NotifyTrigger(h, t.phase, other->alive() ? other : nullptr); });
            return;
        }
        CollisionArg& c = scratch;
        c.collider = Handle<C>(other);
        if constexpr (kNamesThisSide) c.otherCollider = Handle<C>(self);
        c.gameObject = Handle<GameObject>(other->gameObject());
        c.rigidbody = decltype(c.rigidbody)(other->attachedRigidbody());
        c.relativeVelocity = World::VelocityOf(self) - World::VelocityOf(other);
        c.contacts.assign(points.begin() + static_cast<ptrdiff_t>(t.firstPoint),
                          points.begin() + static_cast<ptrdiff_t>(t.firstPoint + t.pointCount));
        if (!forA)
            for (Point& p : c.contacts) p.normal = p.normal * -1.0f;
        DeliverTo<Handler>(cache, [&](Handler& h) { Notify(h, t.phase, c); });
    }

    // One side of an ended pair; either side may be gone.
    static void DeliverEnded(const Handle<GameObject>& go, [[maybe_unused]] const Handle<C>& self,
                             const Handle<C>& other, const Handle<GameObject>& otherGo, bool trigger) {
        if (trigger) {
            DeliverContact<Handler>(go,
                                    [&](Handler& h) { NotifyTrigger(h, ContactPhase::Exit, other.Get()); });
            return;
        }
        CollisionArg c;
        c.collider = other;
        if constexpr (kNamesThisSide) c.otherCollider = self;
        c.gameObject = otherGo;
        if (C* o = other.Get()) c.rigidbody = decltype(c.rigidbody)(o->attachedRigidbody());
        DeliverContact<Handler>(go, [&](Handler& h) { Notify(h, ContactPhase::Exit, c); });
    }
};

}  // namespace eng::detail
