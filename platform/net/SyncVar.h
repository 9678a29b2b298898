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
// travel after the variables, see SyncObjects.h. Values go through the NetWrite/NetRead overloads below;
// add overloads for your own types.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/NetworkWriter.h"

namespace net {

inline void NetWrite(NetworkWriter& w, bool v) {
    w.WriteBool(v);
}
inline void NetWrite(NetworkWriter& w, uint8_t v) {
    w.WriteByte(v);
}
inline void NetWrite(NetworkWriter& w, int8_t v) {
    w.WriteSByte(v);
}
inline void NetWrite(NetworkWriter& w, uint16_t v) {
    w.WriteUInt16(v);
}
inline void NetWrite(NetworkWriter& w, int16_t v) {
    w.WriteInt16(v);
}
inline void NetWrite(NetworkWriter& w, uint32_t v) {
    w.WriteUInt32(v);
}
inline void NetWrite(NetworkWriter& w, int32_t v) {
    w.WriteInt32(v);
}
inline void NetWrite(NetworkWriter& w, uint64_t v) {
    w.WriteUInt64(v);
}
inline void NetWrite(NetworkWriter& w, int64_t v) {
    w.WriteInt64(v);
}
inline void NetWrite(NetworkWriter& w, float v) {
    w.WriteFloat(v);
}
inline void NetWrite(NetworkWriter& w, double v) {
    w.WriteDouble(v);
}
inline void NetWrite(NetworkWriter& w, eng::Vector2 v) {
    w.WriteVector2(v);
}
inline void NetWrite(NetworkWriter& w, eng::Vector3 v) {
    w.WriteVector3(v);
}
inline void NetWrite(NetworkWriter& w, eng::Quaternion v) {
    w.WriteQuaternion(v);
}
inline void NetWrite(NetworkWriter& w, const std::string& v) {
    w.WriteString(std::string_view(v));
}
inline void NetWrite(NetworkWriter& w, const std::optional<std::string>& v) {
    w.WriteString(v);
}

inline void NetRead(NetworkReader& r, bool& v) {
    v = r.ReadBool();
}
inline void NetRead(NetworkReader& r, uint8_t& v) {
    v = r.ReadByte();
}
inline void NetRead(NetworkReader& r, int8_t& v) {
    v = r.ReadSByte();
}
inline void NetRead(NetworkReader& r, uint16_t& v) {
    v = r.ReadUInt16();
}
inline void NetRead(NetworkReader& r, int16_t& v) {
    v = r.ReadInt16();
}
inline void NetRead(NetworkReader& r, uint32_t& v) {
    v = r.ReadUInt32();
}
inline void NetRead(NetworkReader& r, int32_t& v) {
    v = r.ReadInt32();
}
inline void NetRead(NetworkReader& r, uint64_t& v) {
    v = r.ReadUInt64();
}
inline void NetRead(NetworkReader& r, int64_t& v) {
    v = r.ReadInt64();
}
inline void NetRead(NetworkReader& r, float& v) {
    v = r.ReadFloat();
}
inline void NetRead(NetworkReader& r, double& v) {
    v = r.ReadDouble();
}
inline void NetRead(NetworkReader& r, eng::Vector2& v) {
    v = r.ReadVector2();
}
inline void NetRead(NetworkReader& r, eng::Vector3& v) {
    v = r.ReadVector3();
}
inline void NetRead(NetworkReader& r, eng::Quaternion& v) {
    v = r.ReadQuaternion();
}
inline void NetRead(NetworkReader& r, std::string& v) {
    v = r.ReadString().value_or(std::string());
}
inline void NetRead(NetworkReader& r, std::optional<std::string>& v) {
    v = r.ReadString();
}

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

    void Write(NetworkWriter& w) const override { NetWrite(w, value_); }
    void Read(NetworkReader& r) override {
        T v{};
        NetRead(r, v);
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
