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
#include <vector>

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

// T must be default constructible, copyable and comparable with ==, and needs NetWrite and NetRead
// overloads.
template <class T>
class SyncList final : public SyncObject {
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
        Record(SyncOp::Add, static_cast<uint32_t>(items_.size() - 1), v);
    }
    void Insert(size_t i, const T& v) {
        // An index equal to the size is allowed and appends; the check comes before any change, so
        // a failed call records nothing.
        if (i > items_.size()) throw std::out_of_range("SyncList::Insert");
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), v);
        Record(SyncOp::Insert, static_cast<uint32_t>(i), v);
    }
    void Set(size_t i, const T& v) {
        T& slot = items_.at(i);
        // Storing an equal value records nothing and so causes no traffic.
        if (slot == v) return;
        slot = v;
        Record(SyncOp::Set, static_cast<uint32_t>(i), v);
    }
    void RemoveAt(size_t i) {
        // Called only for its bounds check: erase with an iterator past the end would be undefined
        // behaviour.
        items_.at(i);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        Record(SyncOp::RemoveAt, static_cast<uint32_t>(i), T{});
    }
    // Records an operation even if the list was already empty. Earlier changes stay in the log:
    // Add 5, Clear, Add 6 is sent as three operations and replayed in that order.
    void Clear() {
        items_.clear();
        Record(SyncOp::Clear, 0, T{});
    }

    bool IsDirty() const override { return !changes_.empty(); }
    void ClearChanges() override { changes_.clear(); }
    // The skip count goes too, since a leftover one would swallow the first operations of the next
    // delta.
    void Reset() override {
        items_.clear();
        changes_.clear();
        skip_ = 0;
    }
    void OnSerializeAll(NetworkWriter& w) const override {
        w.WriteUInt32(static_cast<uint32_t>(items_.size()));
        for (auto& v : items_) NetWrite(w, v);
        // Pending changes are already in the items above. With 1, 2 sent earlier and 3 just added,
        // this writes 3, 1, 2, 3, 1; the reader then ignores the one Add in the next delta instead
        // of ending up with 3 twice.
        w.WriteUInt32(static_cast<uint32_t>(changes_.size()));
    }
    // Order matters because each index refers to the list as it was at that step: RemoveAt 0 twice
    // turns a, b, c into c.
    void OnSerializeDelta(NetworkWriter& w) const override {
        w.WriteUInt32(static_cast<uint32_t>(changes_.size()));
        for (auto& c : changes_) {
            w.WriteByte(static_cast<uint8_t>(c.op));
            switch (c.op) {
                case SyncOp::Add:
                    NetWrite(w, c.item);
                    break;
                case SyncOp::Insert:
                case SyncOp::Set:
                    w.WriteUInt32(c.index);
                    NetWrite(w, c.item);
                    break;
                case SyncOp::RemoveAt:
                    w.WriteUInt32(c.index);
                    break;
                // Clear lands here and has no arguments.
                default:
                    break;
            }
        }
    }
    // Reads into a local vector first, so a read that throws leaves the current list and skip
    // count as they were. The callback is not called for items that arrive this way.
    void OnDeserializeAll(NetworkReader& r) override {
        uint32_t count = r.ReadUInt32();
        std::vector<T> items;
        // A count cannot exceed the bytes left: no huge reservation from a hostile count.
        items.reserve(count < r.Remaining() ? count : r.Remaining());
        for (uint32_t i = 0; i < count; ++i) {
            T v{};
            NetRead(r, v);
            items.push_back(std::move(v));
        }
        uint32_t ahead = r.ReadUInt32();
        items_ = std::move(items);
        skip_ = ahead;
        changes_.clear();
    }
    // Each operation is decoded fully, then applied or skipped. An exception part way through
    // leaves the operations before it applied.
    void OnDeserializeDelta(NetworkReader& r) override {
        uint32_t count = r.ReadUInt32();
        for (uint32_t n = 0; n < count; ++n) {
            auto op = static_cast<SyncOp>(r.ReadByte());
            // A skipped operation still has its arguments read below, otherwise the next operation
            // code would be taken from the wrong position.
            bool apply = skip_ == 0;
            if (!apply) --skip_;
            T item{};
            uint32_t index = 0;
            switch (op) {
                case SyncOp::Add:
                    NetRead(r, item);
                    break;
                case SyncOp::Insert:
                case SyncOp::Set:
                    index = r.ReadUInt32();
                    NetRead(r, item);
                    break;
                case SyncOp::RemoveAt:
                    index = r.ReadUInt32();
                    break;
                case SyncOp::Clear:
                    break;
                default:
                    // An unknown code has arguments of unknown length, so the rest of the delta
                    // could not be decoded.
                    throw ReadError("bad list operation " + std::to_string(static_cast<int>(op)));
            }
            if (!apply) continue;
            T old{};
            switch (op) {
                case SyncOp::Add:
                    items_.push_back(item);
                    index = static_cast<uint32_t>(items_.size() - 1);
                    break;
                case SyncOp::Insert:
                    // Insert accepts an index equal to the size, as on the sending side; Set and
                    // RemoveAt need an existing item.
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
                // Only Clear can get here, because the first switch has thrown on unknown codes.
                default:
                    items_.clear();
                    break;
            }
            // Runs after the change, so the callback sees the updated list. Add and Insert pass a
            // default old item, RemoveAt a default new item, and Clear both.
            if (callback) callback(op, op == SyncOp::Clear ? -1 : static_cast<int>(index), old, item);
        }
    }

  private:
    struct Change {
        SyncOp op;
        uint32_t index;
        // Meaningful for Add, Insert and Set; a default value otherwise, which is not sent.
        T item;
    };
    void Record(SyncOp op, uint32_t index, const T& item);
    std::vector<T> items_;
    std::vector<Change> changes_;
    // Operations still to ignore. It outlasts a single delta: with 3 to skip and a delta of 2, the
    // next delta skips 1 more.
    uint32_t skip_ = 0;
};

// Kept in a std::map, so K needs an ordering and iteration and full state follow key order. Both
// types must be default constructible, and V comparable with ==.
template <class K, class V>
class SyncDictionary final : public SyncObject {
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
            Record(SyncOp::Add, k, v);
        } else if (!(it->second == v)) {
            it->second = v;
            Record(SyncOp::Set, k, v);
        }
    }
    bool Remove(const K& k) {
        // An absent key changes nothing and records nothing.
        if (!items_.erase(k)) return false;
        Record(SyncOp::Remove, k, V{});
        return true;
    }
    void Clear() {
        items_.clear();
        Record(SyncOp::Clear, K{}, V{});
    }

    bool IsDirty() const override { return !changes_.empty(); }
    void ClearChanges() override { changes_.clear(); }
    void Reset() override {
        items_.clear();
        changes_.clear();
        skip_ = 0;
    }
    void OnSerializeAll(NetworkWriter& w) const override {
        w.WriteUInt32(static_cast<uint32_t>(items_.size()));
        for (auto& [k, v] : items_) {
            NetWrite(w, k);
            NetWrite(w, v);
        }
        w.WriteUInt32(static_cast<uint32_t>(changes_.size()));
    }
    void OnSerializeDelta(NetworkWriter& w) const override {
        w.WriteUInt32(static_cast<uint32_t>(changes_.size()));
        for (auto& c : changes_) {
            w.WriteByte(static_cast<uint8_t>(c.op));
            // Clear is the code alone, Remove adds the key, and Add and Set add key and value;
            // OnDeserializeDelta must read exactly the same shapes.
            if (c.op == SyncOp::Clear) continue;
            NetWrite(w, c.key);
            if (c.op != SyncOp::Remove) NetWrite(w, c.value);
        }
    }
    void OnDeserializeAll(NetworkReader& r) override {
        uint32_t count = r.ReadUInt32();
        std::map<K, V> items;
        for (uint32_t i = 0; i < count; ++i) {
            K k{};
            V v{};
            NetRead(r, k);
            NetRead(r, v);
            // If a key occurs twice, the later value wins.
            items[std::move(k)] = std::move(v);
        }
        uint32_t ahead = r.ReadUInt32();
        // Replaced only after everything has been read, so a throwing read keeps the old content.
        items_ = std::move(items);
        skip_ = ahead;
        changes_.clear();
    }
    void OnDeserializeDelta(NetworkReader& r) override {
        uint32_t count = r.ReadUInt32();
        for (uint32_t n = 0; n < count; ++n) {
            auto op = static_cast<SyncOp>(r.ReadByte());
            bool apply = skip_ == 0;
            // Counts down per operation, as in SyncList, while the arguments are still read to
            // stay in step with the data.
            if (!apply) --skip_;
            K k{};
            V v{};
            if (op == SyncOp::Add || op == SyncOp::Set) {
                NetRead(r, k);
                NetRead(r, v);
            } else if (op == SyncOp::Remove) {
                NetRead(r, k);
            } else if (op != SyncOp::Clear) {
                throw ReadError("bad dictionary operation " + std::to_string(static_cast<int>(op)));
            }
            if (!apply) continue;
            switch (op) {
                case SyncOp::Add:
                case SyncOp::Set:
                    // Add and Set both insert or overwrite, so a Set for a key missing here still
                    // takes effect; the callback gets the operation as it was sent.
                    items_[k] = v;
                    break;
                case SyncOp::Remove: {
                    auto it = items_.find(k);
                    // This continues the outer loop, so removing an absent key is ignored and the
                    // callback is not called.
                    if (it == items_.end()) continue;
                    // Only the key was sent, so the removed value is taken from the local entry
                    // for the callback.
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
    }

  private:
    struct Change {
        SyncOp op;
        K key;
        V value;
    };
    void Record(SyncOp op, const K& k, const V& v);
    std::map<K, V> items_;
    std::vector<Change> changes_;
    uint32_t skip_ = 0;
};

}  // namespace net

#include "platform/net/NetworkBehaviour.h"

namespace net {
// Defined down here because it calls a member of NetworkBehaviour, which is only forward declared
// until the include above.
template <class T>
void SyncList<T>::Record(SyncOp op, uint32_t index, const T& item) {
    if (!Records()) return;
    changes_.push_back({op, index, item});
    // Without an owner the change is still logged, and IsDirty reports it.
    if (owner_) owner_->SetSyncObjectDirty();
}
template <class K, class V>
void SyncDictionary<K, V>::Record(SyncOp op, const K& k, const V& v) {
    // When changes are not recorded, the caller's modification of the local map still stands; it
    // is just not sent.
    if (!Records()) return;
    changes_.push_back({op, k, v});
    if (owner_) owner_->SetSyncObjectDirty();
}
}  // namespace net
