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
    // A pair touching in this step: raw pointers, valid while the step's notifications are delivered.
    struct Touching {
        C* a;
        C* b;
        bool trigger;
        ContactPhase phase;
        size_t firstPoint, pointCount;  // into the world's point buffer
    };
    // A pair that stopped touching; either side may be gone.
    struct Ended {
        Handle<C> a, b;
        Handle<GameObject> goA, goB;
        bool trigger = false;
    };

    void Begin() { ++stamp_; }

    // Records a touching pair; returns its phase in this step.
    ContactPhase Touch(C* a, C* b, bool trigger) {
        auto [it, fresh] = pairs_.try_emplace(Key(a, b));
        Ended& e = it->second.pair;
        it->second.stamp = stamp_;
        if (!fresh) return ContactPhase::Stay;
        e.a = Handle<C>(a);
        e.b = Handle<C>(b);
        e.goA = Handle<GameObject>(a->gameObject());
        e.goB = Handle<GameObject>(b->gameObject());
        e.trigger = trigger;
        return ContactPhase::Enter;
    }

    // Ends every pair of the collider (it was disabled or destroyed); the exits come with the next End().
    void Remove(const C* c) {
        const int64_t id = c->GetInstanceID();
        for (auto it = pairs_.begin(); it != pairs_.end();) {
            if (it->first.first == id || it->first.second == id) {
                removed_.push_back(std::move(it->second.pair));
                it = pairs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Appends the exits of this step.
    void End(std::vector<Ended>& out) {
        for (Ended& e : removed_) out.push_back(std::move(e));
        removed_.clear();
        for (auto it = pairs_.begin(); it != pairs_.end();) {
            if (it->second.stamp != stamp_) {
                out.push_back(std::move(it->second.pair));
                it = pairs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    size_t size() const { return pairs_.size(); }

  private:
    using PairKey = std::pair<int64_t, int64_t>;
    struct KeyHash {
        size_t operator()(const PairKey& k) const {
            return static_cast<size_t>(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    struct Entry {
        Ended pair;
        uint64_t stamp = 0;
    };

    static PairKey Key(const C* a, const C* b) {
        int64_t x = a->GetInstanceID(), y = b->GetInstanceID();
        return x < y ? PairKey{x, y} : PairKey{y, x};
    }

    std::unordered_map<PairKey, Entry, KeyHash> pairs_;
    std::vector<Ended> removed_;
    uint64_t stamp_ = 0;
};

}  // namespace eng::detail
