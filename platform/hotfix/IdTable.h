// Native objects handed to managed code by number: the one table type for every such id.
//
//   hotfix::IdTable<std::shared_ptr<Buffer>, hotfix::Guarded> buffers;      // finalizers release from their
//   thread int64_t id = buffers.Add(buffer, &domain);     // owned by the domain: dropped when it is disposed
//   std::optional<std::shared_ptr<Buffer>> b = buffers.Get(id);            // std::nullopt once released
//   buffers.Remove(id);
//
//   hotfix::IdTable<eng::Coroutine> routines;      // main thread only: no lock
//
// Ids start at 1 and are never reused, so a stale id finds nothing instead of another object; 0 is never an
// id. Put() stores under an id the caller already has (an engine object's instance id) and keeps an entry
// already there.
//
// Locking is the second parameter: Unguarded (the default) for tables only the main thread touches, Guarded
// (a mutex) for tables that other threads reach, such as managed finalizers releasing their native object.
// Values leave the table before they are destroyed, outside the lock.
//
// Entries added with an owner domain are removed when that domain is disposed (the table adds one dispose
// hook per domain, the first time it sees it); the table must outlive the domains it is used with (tables are
// process-wide). SweepIfGrown drops dead entries of tables whose values can expire on their own (weak
// engine handles, finished routines) once the table has doubled since the last sweep, so it stays
// proportional to what is alive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/hotfix/AppDomain.h"

namespace hotfix {

struct Unguarded {
    void lock() {}
    void unlock() {}
};
using Guarded = std::mutex;

template <class T, class Lock = Unguarded>
class IdTable {
  public:
    IdTable() = default;
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;

    // Stores the value under a new id.
    int64_t Add(T value, AppDomain* owner = nullptr) {
        RequireLiveOwner(owner);
        bool hook = false;
        int64_t id = 0;
        {
            std::lock_guard lock(lock_);
            id = ++next_;
            entries_.emplace(id, Entry{std::move(value), owner});
            hook = Track(owner);
        }
        if (hook) Hook(*owner);
        return id;
    }

    // Stores the value under the caller's id unless that id is present; returns whether it was stored.
    bool Put(int64_t id, T value, AppDomain* owner = nullptr) {
        RequireLiveOwner(owner);
        bool hook = false;
        bool stored = false;
        {
            std::lock_guard lock(lock_);
            stored = entries_.emplace(id, Entry{std::move(value), owner}).second;
            hook = stored && Track(owner);
        }
        if (hook) Hook(*owner);
        return stored;
    }

    // A copy of the value, or std::nullopt for an unknown id.
    std::optional<T> Get(int64_t id) {
        std::lock_guard lock(lock_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return std::nullopt;
        return it->second.value;
    }

    // Runs look(const T*) under the lock (nullptr for an unknown id) and returns what it returns: a read
    // without a copy of the value.
    template <class Look>
    auto Visit(int64_t id, Look look) {
        std::lock_guard lock(lock_);
        auto it = entries_.find(id);
        return look(it != entries_.end() ? &std::as_const(it->second.value) : nullptr);
    }

    // The value in place (nullptr for an unknown id); for unguarded tables only, since the pointer outlives
    // any lock.
    T* Find(int64_t id) {
        static_assert(std::is_same_v<Lock, Unguarded>, "Find is for unguarded tables; use Get");
        auto it = entries_.find(id);
        return it != entries_.end() ? &it->second.value : nullptr;
    }

    // The owner given when the entry was added (nullptr for none or an unknown id).
    AppDomain* OwnerOf(int64_t id) {
        std::lock_guard lock(lock_);
        auto it = entries_.find(id);
        return it != entries_.end() ? it->second.owner : nullptr;
    }

    // Takes the value out; std::nullopt for an unknown id. The caller destroys it, outside the lock.
    std::optional<T> Remove(int64_t id) {
        std::lock_guard lock(lock_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return std::nullopt;
        std::optional<T> out(std::move(it->second.value));
        entries_.erase(it);
        return out;
    }

    // Takes out every entry of the owner, in id order.
    std::vector<T> RemoveOwnedBy(const AppDomain* owner) {
        std::vector<std::pair<int64_t, T>> taken;
        {
            std::lock_guard lock(lock_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.owner == owner) {
                    taken.emplace_back(it->first, std::move(it->second.value));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
            owners_.erase(owner);
        }
        std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<T> out;
        out.reserve(taken.size());
        for (auto& [id, value] : taken) out.push_back(std::move(value));
        return out;
    }

    // Drops the entries for which dead(value) holds, when the table has doubled since the last sweep.
    template <class Dead>
    void SweepIfGrown(Dead dead) {
        std::vector<T> dropped;
        {
            std::lock_guard lock(lock_);
            if (entries_.size() < sweepAt_) return;
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (dead(std::as_const(it->second.value))) {
                    dropped.push_back(std::move(it->second.value));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
            sweepAt_ = std::max<size_t>(kFirstSweep, entries_.size() * 2);
        }
    }

    size_t Size() {
        std::lock_guard lock(lock_);
        return entries_.size();
    }
    // Entries of the owner.
    size_t CountOwnedBy(const AppDomain* owner) {
        std::lock_guard lock(lock_);
        return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                 [owner](const auto& e) { return e.second.owner == owner; }));
    }

  private:
    static constexpr size_t kFirstSweep = 256;
    struct Entry {
        T value;
        AppDomain* owner;
    };

    static void RequireLiveOwner(const AppDomain* owner) {
        if (owner != nullptr && owner->Disposed())
            throw std::logic_error("an id table entry cannot be owned by a disposed domain");
    }
    // Whether the owner is new to the table (and so needs its dispose hook).
    bool Track(AppDomain* owner) { return owner != nullptr && owners_.insert(owner).second; }
    void Hook(AppDomain& owner) {
        owner.AddDisposeHook([this, d = &owner] { RemoveOwnedBy(d); });
    }

    Lock lock_;
    int64_t next_ = 0;
    size_t sweepAt_ = kFirstSweep;
    std::unordered_map<int64_t, Entry> entries_;
    std::set<const AppDomain*> owners_;
};

}  // namespace hotfix
