// Synchronised collections: SyncList<T> and SyncDictionary<K, V>.
//
// Registered with a NetworkBehaviour (RegisterSyncObject) in its constructor, they travel in the component's
// block after its synchronised variables. Changes made on the server are recorded as operations and sent as
// a delta; a client applies them and calls `callback` for each. Wire form (all counts unsigned 32-bit):
//  full:  count, the items (list: values; dictionary: key, value), then the number of recorded changes that
//         the full state already contains (a client skips that many operations of the next delta)
//  delta: number of operations, then per operation its code (one byte) and its arguments:
//         list:       Add value | Clear | Insert index value | Set index value | RemoveAt index
//         dictionary: Add key value | Clear | Set key value | Remove key
// A client never records changes of its own; modifying a collection on a client changes only its copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/Streams.h"
#include "platform/net/SyncVar.h"

namespace net {

// Holds a collection, a log of the operations done to it and a count of incoming operations to
// ignore, so a receiver can follow along without getting the whole content each time. Local
// mutators change the content first and then pass the operation to Record, which logs it and tells
// the owner. Full state carries the content plus the length of the log; a delta carries the log
// itself. Writing a delta leaves the log in place, so ClearChanges has to follow once it has been
// written, or the same operations go out again.
class SyncObject {
  public:
    virtual ~SyncObject() = default;
    virtual bool IsDirty() const = 0;
    virtual void ClearChanges() = 0;
    virtual void OnSerializeAll(NetworkWriter& w) const = 0;
    virtual void OnSerializeDelta(NetworkWriter& w) const = 0;
    virtual void OnDeserializeAll(NetworkReader& r) = 0;
    virtual void OnDeserializeDelta(NetworkReader& r) = 0;
    // Drops content and recorded changes (an object going back to its unspawned state).
    virtual void Reset() = 0;

  protected:
    friend class NetworkBehaviour;
    // Whether changes are recorded: on the server, or before the component was spawned anywhere.
    bool Records() const;
    // May be null: Record tests it before reporting a change to the component.
    NetworkBehaviour* owner_ = nullptr;
};

// The numeric values are the bytes on the wire, so both ends must agree on them. Lists reject
// Remove and dictionaries reject Insert and RemoveAt when reading a delta.
enum class SyncOp : uint8_t { Add = 0, Clear = 1, Insert = 2, Set = 3, RemoveAt = 4, Remove = 5 };

// What the collections share: the items, the recorded changes, and the full and delta forms around them.
// Derived gives the forms of its parts, each one function for both ways (S::kReading tells which):
//   static void SerializeItems(S&, Items&)      the count and the items (Items is const when writing)
//   static void SerializeArguments(S&, C&)      what follows an operation's code (C is const when writing)
//   void Apply(Change&)                         a received operation applied, with its callback
template <class Derived, class Items, class Change>
class SyncCollection : public SyncObject {
  public:
    bool IsDirty() const override { return !changes_.empty(); }
    void ClearChanges() override { changes_.clear(); }
    void Reset() override {
        items_.clear();
        changes_.clear();
        skip_ = 0;
    }
    void OnSerializeAll(NetworkWriter& w) const override {
        WriteStream s{w};
        auto ahead = static_cast<uint32_t>(changes_.size());
        SerializeAll(s, items_, ahead);
    }
    void OnSerializeDelta(NetworkWriter& w) const override {
        WriteStream s{w};
        auto count = static_cast<uint32_t>(changes_.size());
        s.Value(count);
        for (const Change& c : changes_) {
            auto code = static_cast<uint8_t>(c.op);
            s.Value(code);
            Derived::SerializeArguments(s, c);
        }
    }
    void OnDeserializeAll(NetworkReader& r) override {
        ReadStream s{r};
        Items items;
        uint32_t ahead = 0;
        SerializeAll(s, items, ahead);
        items_ = std::move(items);
        skip_ = ahead;
        changes_.clear();
    }
    void OnDeserializeDelta(NetworkReader& r) override {
        ReadStream s{r};
        uint32_t count = 0;
        s.Value(count);
        for (uint32_t n = 0; n < count; ++n) {
            uint8_t code = 0;
            s.Value(code);
            bool apply = skip_ == 0;
            if (!apply) --skip_;
            Change change{};
            change.op = static_cast<SyncOp>(code);
            Derived::SerializeArguments(s, change);
            if (apply) static_cast<Derived*>(this)->Apply(change);
        }
    }

  protected:
    // The full form: the items, then the number of recorded changes they already contain (I is const when
    // writing).
    template <class S, class I>
    static void SerializeAll(S& s, I& items, uint32_t& ahead) {
        Derived::SerializeItems(s, items);
        s.Value(ahead);
    }
    // Records a change made here (on the server, or before spawning) and marks the owner dirty.
    void Record(const Change& change);
    Items items_;
    std::vector<Change> changes_;
    // Operations of the next delta that the last full state already contained.
    uint32_t skip_ = 0;
};

template <class T>
struct SyncListChange {
    SyncOp op = SyncOp::Clear;
    uint32_t index = 0;
    T item{};
};

template <class T>
class SyncList final : public SyncCollection<SyncList<T>, std::vector<T>, SyncListChange<T>> {
    using Base = SyncCollection<SyncList<T>, std::vector<T>, SyncListChange<T>>;
    friend Base;
    using Base::items_;
    using Base::Record;

  public:
    // (operation, index, old item, new item); index is -1 for Clear.
    std::function<void(SyncOp, int, const T&, const T&)> callback;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Bounds-checked through at(), so a bad index throws std::out_of_range, unlike a plain vector.
    const T& operator[](size_t i) const { return items_.at(i); }
    const std::vector<T>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void Add(const T& v) {
        items_.push_back(v);
        Record({SyncOp::Add, static_cast<uint32_t>(items_.size() - 1), v});
    }
    void Insert(size_t i, const T& v) {
        if (i > items_.size()) throw std::out_of_range("SyncList::Insert");
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), v);
        Record({SyncOp::Insert, static_cast<uint32_t>(i), v});
    }
    void Set(size_t i, const T& v) {
        T& slot = items_.at(i);
        if (slot == v) return;
        slot = v;
        Record({SyncOp::Set, static_cast<uint32_t>(i), v});
    }
    void RemoveAt(size_t i) {
        items_.at(i);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        Record({SyncOp::RemoveAt, static_cast<uint32_t>(i), T{}});
    }
    void Clear() {
        items_.clear();
        Record({SyncOp::Clear, 0, T{}});
    }

  private:
    template <class S, class Items>
    static void SerializeItems(S& s, Items& items) {
        auto count = static_cast<uint32_t>(items.size());
        s.Value(count);
        // A count cannot exceed the bytes left: no huge reservation from a hostile count.
        if constexpr (S::kReading) items.reserve(count < s.Remaining() ? count : s.Remaining());
        for (uint32_t i = 0; i < count; ++i) {
            if constexpr (S::kReading) {
                T v{};
                s.Value(v);
                items.push_back(std::move(v));
            } else {
                s.Value(items[i]);
            }
        }
    }
    template <class S, class C>
    static void SerializeArguments(S& s, C& c) {
        switch (c.op) {
            case SyncOp::Add:
                s.Value(c.item);
                break;
            case SyncOp::Insert:
            case SyncOp::Set:
                s.Value(c.index);
                s.Value(c.item);
                break;
            case SyncOp::RemoveAt:
                s.Value(c.index);
                break;
            case SyncOp::Clear:
                break;
            default:
                if constexpr (S::kReading)
                    throw ReadError("bad list operation " + std::to_string(static_cast<int>(c.op)));
                break;
        }
    }
    void Apply(const SyncListChange<T>& change) {
        const SyncOp op = change.op;
        const T& item = change.item;
        uint32_t index = change.index;
        T old{};
        switch (op) {
            case SyncOp::Add:
                items_.push_back(item);
                index = static_cast<uint32_t>(items_.size() - 1);
                break;
            case SyncOp::Insert:
                if (index > items_.size()) throw ReadError("list insert past the end");
                items_.insert(items_.begin() + index, item);
                break;
            case SyncOp::Set:
                if (index >= items_.size()) throw ReadError("list set past the end");
                old = items_[index];
                items_[index] = item;
                break;
            case SyncOp::RemoveAt:
                if (index >= items_.size()) throw ReadError("list remove past the end");
                old = items_[index];
                items_.erase(items_.begin() + index);
                break;
            default:
                items_.clear();
                break;
        }
        if (callback) callback(op, op == SyncOp::Clear ? -1 : static_cast<int>(index), old, item);
    }
};

template <class K, class V>
struct SyncDictionaryChange {
    SyncOp op = SyncOp::Clear;
    K key{};
    V value{};
};

template <class K, class V>
class SyncDictionary final
    : public SyncCollection<SyncDictionary<K, V>, std::map<K, V>, SyncDictionaryChange<K, V>> {
    using Base = SyncCollection<SyncDictionary<K, V>, std::map<K, V>, SyncDictionaryChange<K, V>>;
    friend Base;
    using Base::items_;
    using Base::Record;

  public:
    // (operation, key, value); for Remove the removed value; for Clear a default key and value.
    std::function<void(SyncOp, const K&, const V&)> callback;

    size_t size() const { return items_.size(); }
    bool Contains(const K& k) const { return items_.count(k) > 0; }
    // Throws std::out_of_range for an absent key; TryGet returns an empty optional instead, and
    // otherwise a copy.
    const V& at(const K& k) const { return items_.at(k); }
    std::optional<V> TryGet(const K& k) const {
        auto it = items_.find(k);
        return it == items_.end() ? std::nullopt : std::optional<V>(it->second);
    }
    const std::map<K, V>& items() const { return items_; }

    // Adds or replaces.
    void Set(const K& k, const V& v) {
        auto it = items_.find(k);
        if (it == items_.end()) {
            items_.emplace(k, v);
            Record({SyncOp::Add, k, v});
        } else if (!(it->second == v)) {
            it->second = v;
            Record({SyncOp::Set, k, v});
        }
    }
    bool Remove(const K& k) {
        if (!items_.erase(k)) return false;
        Record({SyncOp::Remove, k, V{}});
        return true;
    }
    void Clear() {
        items_.clear();
        Record({SyncOp::Clear, K{}, V{}});
    }

  private:
    template <class S, class Items>
    static void SerializeItems(S& s, Items& items) {
        auto count = static_cast<uint32_t>(items.size());
        s.Value(count);
        if constexpr (S::kReading) {
            for (uint32_t i = 0; i < count; ++i) {
                K k{};
                V v{};
                s.Value(k);
                s.Value(v);
                items[std::move(k)] = std::move(v);
            }
        } else {
            for (auto& [k, v] : items) {
                s.Value(k);
                s.Value(v);
            }
        }
    }
    template <class S, class C>
    static void SerializeArguments(S& s, C& c) {
        switch (c.op) {
            case SyncOp::Add:
            case SyncOp::Set:
                s.Value(c.key);
                s.Value(c.value);
                break;
            case SyncOp::Remove:
                s.Value(c.key);
                break;
            case SyncOp::Clear:
                break;
            default:
                if constexpr (S::kReading)
                    throw ReadError("bad dictionary operation " + std::to_string(static_cast<int>(c.op)));
                break;
        }
    }
    void Apply(SyncDictionaryChange<K, V>& change) {
        const SyncOp op = change.op;
        const K& k = change.key;
        V& v = change.value;
        switch (op) {
            case SyncOp::Add:
            case SyncOp::Set:
                items_[k] = v;
                break;
            case SyncOp::Remove: {
                auto it = items_.find(k);
                if (it == items_.end()) return;
                v = std::move(it->second);
                items_.erase(it);
                break;
            }
            default:
                items_.clear();
                break;
        }
        if (callback) callback(op, k, v);
    }
};

}  // namespace net

#include "platform/net/NetworkBehaviour.h"

namespace net {
template <class Derived, class Items, class Change>
void SyncCollection<Derived, Items, Change>::Record(const Change& change) {
    if (!Records()) return;
    changes_.push_back(change);
    if (owner_) owner_->SetSyncObjectDirty();
}
}  // namespace net
