// The streams of serialise-once wire forms: one `template <class S> void Serialize(S& s)` calls s.Value(x)
// for each value, and the same function writes (WriteStream), reads (ReadStream) or counts the bytes it
// would write (MeasureStream), so the three agree by construction. `S::kReading` tells a form which way it
// runs where it must (a count read before the items it counts).
//
// This is the one table from C++ types to wire forms (NetworkWriter.h, docs/net.md): every type has an
// exact overload, and any other type is a compile error rather than a silent conversion (an int8_t is one
// byte, never a widened int32_t). A char is one byte (a UTF-8 code unit). A std::string is a present text
// (an absent text on the wire reads as empty); std::optional<std::string> keeps absent apart from empty. A
// type of one's own serialises through its own `template <class S> void Serialize(S&)`.
//
// Reading throws ReadError on malformed data, as the reader does; writing and measuring throw WriteError on a
// text above kMaxTextBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/MathTypes.h"
#include "platform/net/NetworkWriter.h"

namespace net {

// A type whose own Serialize runs on stream S.
template <class T, class S>
concept SerializesWith = requires(T& t, S& s) {
    t.Serialize(s);
};

struct WriteStream {
    static constexpr bool kReading = false;
    NetworkWriter& w;
    void Value(const bool& v) { w.WriteBool(v); }
    void Value(const char& v) { w.WriteByte(static_cast<uint8_t>(v)); }
    void Value(const uint8_t& v) { w.WriteByte(v); }
    void Value(const int8_t& v) { w.WriteSByte(v); }
    void Value(const uint16_t& v) { w.WriteUInt16(v); }
    void Value(const int16_t& v) { w.WriteInt16(v); }
    void Value(const uint32_t& v) { w.WriteUInt32(v); }
    void Value(const int32_t& v) { w.WriteInt32(v); }
    void Value(const uint64_t& v) { w.WriteUInt64(v); }
    void Value(const int64_t& v) { w.WriteInt64(v); }
    void Value(const float& v) { w.WriteFloat(v); }
    void Value(const double& v) { w.WriteDouble(v); }
    void Value(const eng::Vector2& v) { w.WriteVector2(v); }
    void Value(const eng::Vector3& v) { w.WriteVector3(v); }
    void Value(const eng::Quaternion& v) { w.WriteQuaternion(v); }
    void Value(const std::string& v) { w.WriteString(std::string_view(v)); }
    void Value(const std::optional<std::string>& v) { w.WriteString(v); }
    void Value(const std::vector<uint8_t>& v) { w.WriteBytesAndSize(v); }
    template <class T>
    requires SerializesWith<T, WriteStream>
    void Value(const T& v) {
        const_cast<T&>(v).Serialize(*this);  // a form only reads its fields when writing
    }
    template <class T>
    void Value(const T&) = delete;  // no wire form for this type: give it an exact overload above
};

struct ReadStream {
    static constexpr bool kReading = true;
    NetworkReader& r;
    size_t Remaining() const { return r.Remaining(); }
    void Value(bool& v) { v = r.ReadBool(); }
    void Value(char& v) { v = static_cast<char>(r.ReadByte()); }
    void Value(uint8_t& v) { v = r.ReadByte(); }
    void Value(int8_t& v) { v = r.ReadSByte(); }
    void Value(uint16_t& v) { v = r.ReadUInt16(); }
    void Value(int16_t& v) { v = r.ReadInt16(); }
    void Value(uint32_t& v) { v = r.ReadUInt32(); }
    void Value(int32_t& v) { v = r.ReadInt32(); }
    void Value(uint64_t& v) { v = r.ReadUInt64(); }
    void Value(int64_t& v) { v = r.ReadInt64(); }
    void Value(float& v) { v = r.ReadFloat(); }
    void Value(double& v) { v = r.ReadDouble(); }
    void Value(eng::Vector2& v) { v = r.ReadVector2(); }
    void Value(eng::Vector3& v) { v = r.ReadVector3(); }
    void Value(eng::Quaternion& v) { v = r.ReadQuaternion(); }
    void Value(std::string& v) { v = r.ReadString().value_or(std::string()); }
    void Value(std::optional<std::string>& v) { v = r.ReadString(); }
    void Value(std::vector<uint8_t>& v) {
        auto s = r.ReadBytesAndSize();
        v.assign(s.begin(), s.end());
    }
    template <class T>
    requires SerializesWith<T, ReadStream>
    void Value(T& v) { v.Serialize(*this); }
    template <class T>
    void Value(T&) = delete;  // no wire form for this type: give it an exact overload above
};

// Counts the bytes a WriteStream would write.
struct MeasureStream {
    static constexpr bool kReading = false;
    size_t bytes = 0;
    void Value(const bool&) { bytes += 1; }
    void Value(const char&) { bytes += 1; }
    void Value(const uint8_t&) { bytes += 1; }
    void Value(const int8_t&) { bytes += 1; }
    void Value(const uint16_t&) { bytes += 2; }
    void Value(const int16_t&) { bytes += 2; }
    void Value(const uint32_t&) { bytes += 4; }
    void Value(const int32_t&) { bytes += 4; }
    void Value(const uint64_t&) { bytes += 8; }
    void Value(const int64_t&) { bytes += 8; }
    void Value(const float&) { bytes += 4; }
    void Value(const double&) { bytes += 8; }
    void Value(const eng::Vector2&) { bytes += 8; }
    void Value(const eng::Vector3&) { bytes += 12; }
    void Value(const eng::Quaternion&) { bytes += 16; }
    void Value(const std::string& v) { Text(v.size()); }
    void Value(const std::optional<std::string>& v) {
        if (v)
            Text(v->size());
        else
            bytes += 2;
    }
    void Value(const std::vector<uint8_t>& v) { bytes += 4 + v.size(); }
    template <class T>
    requires SerializesWith<T, MeasureStream>
    void Value(const T& v) {
        const_cast<T&>(v).Serialize(*this);  // a form only reads its fields when measuring
    }
    template <class T>
    void Value(const T&) = delete;  // no wire form for this type: give it an exact overload above

  private:
    void Text(size_t size) {
        if (size > kMaxTextBytes)
            throw WriteError("text of " + std::to_string(size) + " bytes exceeds the limit of " +
                             std::to_string(kMaxTextBytes));
        bytes += 2 + size;
    }
};

}  // namespace net
