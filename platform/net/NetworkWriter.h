// NetworkWriter and NetworkReader: the byte order and value forms of everything the package puts on the wire.
//
// All multi-byte values are little-endian, without alignment. A bool is one byte (1 on write; any non-zero
// byte reads as true). A text is an unsigned 16-bit prefix holding its UTF-8 byte count plus one (0 for an
// absent text), then the bytes; texts longer than kMaxTextBytes cannot be written. A byte span with size is
// an unsigned 32-bit count, then the bytes. A variable-length count (WriteVarUInt32) frames the messages of a
// packet.
//
// Writing a text that is too long throws WriteError. Every read is bounds-checked: a read past the end of the
// data, a text prefix that runs past it or above kMaxTextBytes + 1 throws ReadError and leaves the reader
// where it was before that read; so does a float or double that is not a finite number. Readers do not own
// their bytes: the span must outlive the reader.
//
// Writers are pooled (NetworkWriterPool): a pooled writer keeps its capacity, so steady-state traffic
// allocates nothing per message. Main thread only, like the rest of the package.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/engine/MathTypes.h"

namespace net {

// A read past the end of the data or of a malformed value.
class ReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// A value that has no wire form (a text above the limit).
class WriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr size_t kMaxTextBytes = 32767;

class NetworkWriter {
  public:
    NetworkWriter() { buffer_.reserve(256); }

    void Reset() { buffer_.clear(); }
    // Drops everything written after position.
    void Truncate(size_t position) {
        if (position < buffer_.size()) buffer_.resize(position);
    }
    size_t Position() const { return buffer_.size(); }
    std::span<const uint8_t> ToSpan() const { return {buffer_.data(), buffer_.size()}; }
    std::vector<uint8_t> ToVector() const { return buffer_; }
    size_t Capacity() const { return buffer_.capacity(); }

    void WriteByte(uint8_t v) { buffer_.push_back(v); }
    void WriteBool(bool v) { buffer_.push_back(v ? 1 : 0); }
    void WriteSByte(int8_t v) { WriteByte(static_cast<uint8_t>(v)); }
    void WriteUInt16(uint16_t v) { WriteLE(v); }
    void WriteInt16(int16_t v) { WriteLE(static_cast<uint16_t>(v)); }
    void WriteUInt32(uint32_t v) { WriteLE(v); }
    void WriteInt32(int32_t v) { WriteLE(static_cast<uint32_t>(v)); }
    void WriteUInt64(uint64_t v) { WriteLE(v); }
    void WriteInt64(int64_t v) { WriteLE(static_cast<uint64_t>(v)); }
    void WriteFloat(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        WriteLE(bits);
    }
    void WriteDouble(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        WriteLE(bits);
    }
    void WriteVector2(eng::Vector2 v) {
        WriteFloat(v.x);
        WriteFloat(v.y);
    }
    void WriteVector3(eng::Vector3 v) {
        WriteFloat(v.x);
        WriteFloat(v.y);
        WriteFloat(v.z);
    }
    void WriteQuaternion(eng::Quaternion q) {
        WriteFloat(q.x);
        WriteFloat(q.y);
        WriteFloat(q.z);
        WriteFloat(q.w);
    }
    // The bytes as they are, without a count.
    void WriteBytes(std::span<const uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    }
    // 7 bits a byte, low groups first, high bit set on every byte but the last (1 to 5 bytes).
    void WriteVarUInt32(uint32_t v) {
        while (v >= 0x80) {
            buffer_.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        buffer_.push_back(static_cast<uint8_t>(v));
    }
    // Unsigned 32-bit count, then the bytes.
    void WriteBytesAndSize(std::span<const uint8_t> bytes) {
        WriteUInt32(static_cast<uint32_t>(bytes.size()));
        WriteBytes(bytes);
    }
    // Present text: prefix = byte count + 1. Throws WriteError above kMaxTextBytes (nothing is written).
    void WriteString(std::string_view text);
    void WriteString(const std::optional<std::string>& text) {
        if (text)
            WriteString(std::string_view(*text));
        else
            WriteUInt16(0);
    }
    void WriteString(const char* text) = delete;  // ambiguous between absent and empty: pass a string_view

    // Overwrites 4 bytes at an earlier position (length fields written after their block).
    void PatchUInt32(size_t position, uint32_t v) {
        for (int i = 0; i < 4; ++i) buffer_[position + i] = static_cast<uint8_t>(v >> (8 * i));
    }

  private:
    template <class U>
    void WriteLE(U v) {
        for (size_t i = 0; i < sizeof(U); ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> buffer_;
};

class NetworkReader {
  public:
    NetworkReader() = default;
    explicit NetworkReader(std::span<const uint8_t> data) : data_(data) {}

    size_t Position() const { return pos_; }
    size_t Remaining() const { return data_.size() - pos_; }
    size_t Length() const { return data_.size(); }
    // The unread part.
    std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

    uint8_t ReadByte() { return Need(1)[0]; }
    bool ReadBool() { return ReadByte() != 0; }
    int8_t ReadSByte() { return static_cast<int8_t>(ReadByte()); }
    uint16_t ReadUInt16() { return ReadLE<uint16_t>(); }
    int16_t ReadInt16() { return static_cast<int16_t>(ReadLE<uint16_t>()); }
    uint32_t ReadUInt32() { return ReadLE<uint32_t>(); }
    int32_t ReadInt32() { return static_cast<int32_t>(ReadLE<uint32_t>()); }
    uint64_t ReadUInt64() { return ReadLE<uint64_t>(); }
    int64_t ReadInt64() { return static_cast<int64_t>(ReadLE<uint64_t>()); }
    // A NaN or an infinity is a ReadError: no state or argument from a peer may carry one (it would stay in
    // whatever it reached, and every sum with it).
    float ReadFloat() {
        uint32_t bits = ReadLE<uint32_t>();
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v)) NotFinite(4);
        return v;
    }
    double ReadDouble() {
        uint64_t bits = ReadLE<uint64_t>();
        double v;
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v)) NotFinite(8);
        return v;
    }
    eng::Vector2 ReadVector2() {
        Check(8);
        return Whole([&] {
            float x = ReadFloat(), y = ReadFloat();
            return eng::Vector2{x, y};
        });
    }
    eng::Vector3 ReadVector3() {
        Check(12);
        return Whole([&] {
            float x = ReadFloat(), y = ReadFloat(), z = ReadFloat();
            return eng::Vector3{x, y, z};
        });
    }
    eng::Quaternion ReadQuaternion() {
        Check(16);
        return Whole([&] {
            float x = ReadFloat(), y = ReadFloat(), z = ReadFloat(), w = ReadFloat();
            return eng::Quaternion{x, y, z, w};
        });
    }
    // A view of the next count bytes (valid as long as the reader's data).
    std::span<const uint8_t> ReadBytes(size_t count) { return Need(count); }
    std::span<const uint8_t> ReadBytesAndSize();
    // The form of WriteVarUInt32; more than 5 bytes, or a value above 32 bits, is a ReadError.
    uint32_t ReadVarUInt32();
    std::optional<std::string> ReadString();

  private:
    // Reads several values as one: a failure of any leaves the reader before the first.
    template <class F>
    std::invoke_result_t<F> Whole(F read) {
        const size_t start = pos_;
        try {
            return read();
        } catch (const ReadError&) {
            pos_ = start;
            throw;
        }
    }
    // Steps back over the value just read, as every failed read leaves the reader where it was.
    [[noreturn]] void NotFinite(size_t size) {
        pos_ -= size;
        throw ReadError("a value that is not a finite number at " + std::to_string(pos_));
    }
    void Check(size_t count) const {
        if (count > Remaining())
            throw ReadError("read of " + std::to_string(count) + " bytes at " + std::to_string(pos_) +
                            " runs past the end (" + std::to_string(data_.size()) + " bytes)");
    }
    std::span<const uint8_t> Need(size_t count) {
        Check(count);
        auto s = data_.subspan(pos_, count);
        pos_ += count;
        return s;
    }
    template <class U>
    U ReadLE() {
        auto s = Need(sizeof(U));
        U v = 0;
        for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(s[i]) << (8 * i));
        return v;
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// A pool of writers. Get() hands out a cleared writer that goes back to the pool when the PooledWriter dies.
class NetworkWriterPool {
  public:
    class PooledWriter {
      public:
        PooledWriter(PooledWriter&& o) noexcept : writer_(std::move(o.writer_)) {}
        PooledWriter& operator=(PooledWriter&&) = delete;
        ~PooledWriter();
        NetworkWriter& operator*() const { return *writer_; }
        NetworkWriter* operator->() const { return writer_.get(); }
        NetworkWriter& get() const { return *writer_; }

      private:
        friend class NetworkWriterPool;
        explicit PooledWriter(std::unique_ptr<NetworkWriter> w) : writer_(std::move(w)) {}
        std::unique_ptr<NetworkWriter> writer_;
    };

    static PooledWriter Get();
    // Writers currently in the pool (not handed out).
    static size_t Available();
};

// Stable hashes of names, the same on every platform and run: FNV-1a over the UTF-8 bytes.
uint32_t StableHash32(std::string_view name);
// The 32-bit hash folded to 16 bits (high half xor low half): the id of a message type.
uint16_t StableHash16(std::string_view name);

}  // namespace net
