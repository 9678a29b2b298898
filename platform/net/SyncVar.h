// Synchronised variables and synchronised objects of a networked component.
//
// A SyncVar<T> is declared as a member of a NetworkBehaviour and registered in the component's constructor
// (RegisterSyncVar): the n-th registered variable has dirty bit 1 << n (at most 64). Setting it to a
// different value on the server marks its bit dirty; setting it to the value it has marks nothing. The
// component's sync-variable block on the wire is: full update, every variable in registration order; change,
// the 64-bit dirty mask, then the variables whose bits are set, in order. A client that reads a value that
// differs from the one it had calls the change hook with (old, new); a host calls it when the server sets
// the variable.
//
// Synchronised objects (SyncList, SyncDictionary) are registered the same way (RegisterSyncObject) and
// travel after the variables, see SyncObjects.h. Values take the wire forms of Streams.h; a type of your
// own gives itself a `template <class S> void Serialize(S&)`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/NetworkWriter.h"
#include "platform/net/Streams.h"

namespace net {

class NetworkBehaviour;

class SyncVarBase {
  public:
    virtual ~SyncVarBase() = default;
    virtual void Write(NetworkWriter& w) const = 0;
    // Reads the value; calls the hook when it changed.
    virtual void Read(NetworkReader& r) = 0;

  protected:
    friend class NetworkBehaviour;
    void MarkDirty();
    bool HostCallsHooks() const;
    NetworkBehaviour* owner_ = nullptr;
    uint64_t bit_ = 0;
};

template <class T>
class SyncVar final : public SyncVarBase {
  public:
    using Hook = std::function<void(const T& oldValue, const T& newValue)>;
    explicit SyncVar(T initial = T{}, Hook hook = {}) : value_(std::move(initial)), hook_(std::move(hook)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }
    void set(const T& v) {
        if (v == value_) return;
        T old = value_;
        value_ = v;
        MarkDirty();
        if (hook_ && HostCallsHooks()) hook_(old, value_);
    }
    SyncVar& operator=(const T& v) {
        set(v);
        return *this;
    }
    void SetHook(Hook hook) { hook_ = std::move(hook); }

    void Write(NetworkWriter& w) const override {
        WriteStream s{w};
        s.Value(value_);
    }
    void Read(NetworkReader& r) override {
        ReadStream s{r};
        T v{};
        s.Value(v);
        if (v == value_) return;
        T old = std::move(value_);
        value_ = std::move(v);
        if (hook_) hook_(old, value_);
    }

  private:
    T value_;
    Hook hook_;
};

}  // namespace net
