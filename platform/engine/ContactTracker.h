// ContactTracker: turns the touching pairs that a physics library reports after each step into enter, stay
// and exit phases. Shared by the 3D and 2D worlds; not part of the public API.
//
// Per step: Begin(), then Touch(a, b, trigger) for every pair touching now (either order), then End(), which
// appends an exit for every pair that was touching at the previous step and is not any more, and for every
// pair of a collider that was removed since (Remove). Pairs are keyed by the colliders' instance ids, so a
// collider whose library object is rebuilt (a body added or removed) keeps its contacts. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Handle.h"

namespace eng::detail {

enum class ContactPhase { Enter, Stay, Exit };

template <class C>
class ContactTracker {
  public:
    // One pair and what happened to it this step. The handles read absent for a side that is gone.
    struct Event {
        Handle<C> a, b;
        Handle<GameObject> goA, goB;
        bool trigger = false;
        ContactPhase phase = ContactPhase::Enter;
        size_t firstPoint = 0, pointCount = 0;  // into the world's point buffer; none for exits
    };

    void Begin() { ++stamp_; }

    // Records a touching pair; returns its phase in this step.
    ContactPhase Touch(C* a, C* b, bool trigger) {
        auto [it, fresh] = pairs_.try_emplace(Key(a, b));
        Entry& e = it->second;
        e.stamp = stamp_;
        if (fresh) {
            e.a = Handle<C>(a);
            e.b = Handle<C>(b);
            e.goA = Handle<GameObject>(a->gameObject());
            e.goB = Handle<GameObject>(b->gameObject());
            e.trigger = trigger;
            return ContactPhase::Enter;
        }
        return ContactPhase::Stay;
    }

    // Ends every pair of the collider (it was disabled or destroyed); the exits come with the next End().
    void Remove(const C* c) {
        const int64_t id = c->GetInstanceID();
        for (auto it = pairs_.begin(); it != pairs_.end();) {
            if (it->first.first == id || it->first.second == id) {
                removed_.push_back(ExitOf(it->second));
                it = pairs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Appends the exits of this step.
    void End(std::vector<Event>& out) {
        for (Event& e : removed_) out.push_back(std::move(e));
        removed_.clear();
        for (auto it = pairs_.begin(); it != pairs_.end();) {
            if (it->second.stamp != stamp_) {
                out.push_back(ExitOf(it->second));
                it = pairs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool trigger(const C* a, const C* b) const {
        auto it = pairs_.find(Key(a, b));
        return it != pairs_.end() && it->second.trigger;
    }
    size_t size() const { return pairs_.size(); }
    void Clear() {
        pairs_.clear();
        removed_.clear();
    }

  private:
    using PairKey = std::pair<int64_t, int64_t>;
    struct KeyHash {
        size_t operator()(const PairKey& k) const {
            return std::hash<int64_t>()(k.first) * 1000003u ^ std::hash<int64_t>()(k.second);
        }
    };
    struct Entry {
        Handle<C> a, b;
        Handle<GameObject> goA, goB;
        bool trigger = false;
        uint64_t stamp = 0;
    };

    static PairKey Key(const C* a, const C* b) {
        int64_t x = a->GetInstanceID(), y = b->GetInstanceID();
        return x < y ? PairKey{x, y} : PairKey{y, x};
    }
    static Event ExitOf(const Entry& e) {
        Event out;
        out.a = e.a;
        out.b = e.b;
        out.goA = e.goA;
        out.goB = e.goB;
        out.trigger = e.trigger;
        out.phase = ContactPhase::Exit;
        return out;
    }

    std::unordered_map<PairKey, Entry, KeyHash> pairs_;
    std::vector<Event> removed_;
    uint64_t stamp_ = 0;
};

}  // namespace eng::detail
