/*
 * Keeps a byte vector and one position through which typed values are written and read in order.
 * Numbers go through WriteLE and ReadLE, which fix the byte order whatever the machine's own, and
 * these end in WriteRaw and ReadRaw, which do the copying. Reads check the remaining bytes before
 * they move the position. The position never exceeds the length, and remaining() relies on that
 * because its subtraction is unsigned.
 */
#include "platform/lua/ByteBuffer.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace luab {

void ByteBuffer::WriteRaw(const void* src, size_t count) {
    if (count == 0) return;
    size_t end = position_ + count;
    // Grows only by what passes the end: with length 4 and position 2, writing 4 bytes replaces
    // the last two and extends the length to 6.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + position_, src, count);
    position_ = end;
}

void ByteBuffer::ThrowPastEnd(size_t count) const {
    throw std::out_of_range("ByteBuffer: cannot read " + std::to_string(count) + " bytes at position " +
                            std::to_string(position_) + ", only " + std::to_string(remaining()) +
                            " remain (length " + std::to_string(data_.size()) + ")");
}

void ByteBuffer::ReadRaw(void* dst, size_t count) {
    // Comparing with remaining() rather than adding count to the position keeps a huge count from
    // wrapping round and passing.
    if (count > remaining()) ThrowPastEnd(count);
    // An empty buffer may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count == 0) return;
    std::memcpy(dst, data_.data() + position_, count);
    position_ += count;
}

template <class U>
void ByteBuffer::WriteLE(U value) {
    static_assert(std::is_unsigned_v<U>);
    uint8_t bytes[sizeof(U)];
    // Lowest byte first: 0x1234 is stored as 34 12.
    for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteRaw(bytes, sizeof(U));
}

template <class U>
U ByteBuffer::ReadLE() {
    static_assert(std::is_unsigned_v<U>);
    uint8_t bytes[sizeof(U)];
    ReadRaw(bytes, sizeof(U));
    U value = 0;
    // The inner cast widens the byte before the shift; as a plain int it could not be shifted by
    // the 32 to 56 bits a 64-bit value needs.
    for (size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return value;
}

void ByteBuffer::WriteByte(uint8_t value) {
    WriteRaw(&value, 1);
}
void ByteBuffer::WriteShort(int16_t value) {
    WriteLE(static_cast<uint16_t>(value));
}
void ByteBuffer::WriteInt(int32_t value) {
    WriteLE(static_cast<uint32_t>(value));
}
void ByteBuffer::WriteLong(int64_t value) {
    WriteLE(static_cast<uint64_t>(value));
}
void ByteBuffer::WriteFloat(float value) {
    // Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000, written as 00 00 80
    // 3F.
    WriteLE(std::bit_cast<uint32_t>(value));
}
void ByteBuffer::WriteDouble(double value) {
    WriteLE(std::bit_cast<uint64_t>(value));
}

void ByteBuffer::WriteString(std::string_view text) {
    // Checked before anything is written, so a refused text leaves no stray prefix in the buffer.
    if (text.size() > 0xFFFF) {
        throw std::length_error("ByteBuffer: text of " + std::to_string(text.size()) +
                                " bytes is longer than the 65535 bytes a string can hold");
    }
    WriteLE(static_cast<uint16_t>(text.size()));
    WriteRaw(text.data(), text.size());
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> bytes) {
    WriteRaw(bytes.data(), bytes.size());
}

uint8_t ByteBuffer::ReadByte() {
    uint8_t value;
    ReadRaw(&value, 1);
    return value;
}
int16_t ByteBuffer::ReadShort() {
    return static_cast<int16_t>(ReadLE<uint16_t>());
}
int32_t ByteBuffer::ReadInt() {
    return static_cast<int32_t>(ReadLE<uint32_t>());
}
int64_t ByteBuffer::ReadLong() {
    return static_cast<int64_t>(ReadLE<uint64_t>());
}
float ByteBuffer::ReadFloat() {
    return std::bit_cast<float>(ReadLE<uint32_t>());
}
double ByteBuffer::ReadDouble() {
    return std::bit_cast<double>(ReadLE<uint64_t>());
}

std::string ByteBuffer::ReadString() {
    size_t start = position_;
    uint16_t count = ReadLE<uint16_t>();
    if (count > remaining()) {
        position_ = start;  // a failed read leaves the position unchanged, the length prefix included
        throw std::out_of_range("ByteBuffer: string of " + std::to_string(count) + " bytes at position " +
                                std::to_string(start) + " runs past the end (length " +
                                std::to_string(data_.size()) + ")");
    }
    std::string text(reinterpret_cast<const char*>(data_.data() + position_), count);
    position_ += count;
    return text;
}

std::vector<uint8_t> ByteBuffer::ReadBytes(size_t count) {
    if (count > remaining()) ThrowPastEnd(count);
    // The copy is made before the position moves, so a failed allocation leaves the position where
    // it was.
    std::vector<uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(position_),
                             data_.begin() + static_cast<std::ptrdiff_t>(position_ + count));
    position_ += count;
    return out;
}

void ByteBuffer::SetPosition(size_t position) {
    // A position equal to the length is accepted: the next write appends there.
    if (position > data_.size()) {
        throw std::out_of_range("ByteBuffer: position " + std::to_string(position) +
                                " is past the end (length " + std::to_string(data_.size()) + ")");
    }
    position_ = position;
}

void ByteBuffer::Clear() {
    data_.clear();
    position_ = 0;
}

void ByteBuffer::Dispose() {
    // Emptying first matters, since shrink_to_fit trims capacity only down to the current size.
    Clear();
    data_.shrink_to_fit();
}

}  // namespace luab
