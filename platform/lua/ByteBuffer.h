// A growable in-memory byte buffer with typed reads and writes, shared by native code and Lua scripts.
//
// The buffer behaves like a memory stream: it holds a byte sequence and one position. Writes store at the
// position (overwriting, then extending the sequence) and advance it; reads take bytes from the position and
// advance it. A buffer made empty starts at position 0 ready for writing; a buffer made from bytes holds a
// copy of them and starts at position 0 ready for reading.
//
// Multi-byte values are little-endian. A text is written as an unsigned 16-bit byte count followed by its
// bytes (no terminator); raw bytes are written and read without any prefix.
//
// Failures: a read that needs more bytes than remain throws std::out_of_range and leaves the position where
// it was; a text longer than 65535 bytes throws std::length_error from WriteString; setting the position past
// the end throws std::out_of_range. Nothing else throws except allocation.
//
// Not thread-safe: one thread uses a buffer at a time (the socket client hands a finished buffer over to the
// main thread and never touches it again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace luab {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}
    explicit ByteBuffer(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    ByteBuffer(const uint8_t* bytes, size_t count) : data_(bytes, bytes + count) {}

    void WriteByte(uint8_t value);
    void WriteShort(int16_t value);
    void WriteInt(int32_t value);
    void WriteLong(int64_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // Writes the byte count (unsigned 16 bits) then the bytes; throws std::length_error above 65535 bytes.
    void WriteString(std::string_view text);
    // Writes the bytes as they are, without a length.
    void WriteBytes(std::span<const uint8_t> bytes);

    uint8_t ReadByte();
    int16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    // Reads a byte count (unsigned 16 bits) then that many bytes.
    std::string ReadString();
    // Reads exactly count bytes.
    std::vector<uint8_t> ReadBytes(size_t count);

    size_t position() const { return position_; }
    // Throws std::out_of_range when position is beyond length().
    void SetPosition(size_t position);
    size_t length() const { return data_.size(); }
    // Bytes between the position and the end.
    size_t remaining() const { return data_.size() - position_; }
    // A copy of every byte held, whatever the position.
    std::vector<uint8_t> ToBytes() const { return data_; }
    // The bytes held, without a copy; valid until the next write.
    std::span<const uint8_t> bytes() const { return data_; }
    // Forgets every byte; the position returns to 0.
    void Clear();
    // Clear, and gives the memory of the bytes back (the buffer stays usable, empty).
    void Dispose();

  private:
    void WriteRaw(const void* src, size_t count);
    void ReadRaw(void* dst, size_t count);
    [[noreturn]] void ThrowPastEnd(size_t count) const;
    template <class U>
    void WriteLE(U value);
    template <class U>
    U ReadLE();

    std::vector<uint8_t> data_;
    size_t position_ = 0;
};

}  // namespace luab
