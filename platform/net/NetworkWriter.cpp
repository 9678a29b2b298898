/*
 * Text and sized-block reads consume their length prefix first, then check the announced length
 * against what remains, so a failure there must restore the saved position before throwing. The
 * writer pool is a single static list: Get takes a writer from its end, and the PooledWriter
 * destructor puts it back. The hashes depend only on the name's bytes.
 */
#include "platform/net/NetworkWriter.h"

namespace net {

void NetworkWriter::WriteString(std::string_view text) {
    if (text.size() > kMaxTextBytes)
        throw WriteError("text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                         std::to_string(kMaxTextBytes));
    // The limit check above keeps size + 1 within 16 bits: the longest text, 32767 bytes, gets
    // prefix 32768. An empty text gets 1, which keeps it distinct from an absent one.
    WriteUInt16(static_cast<uint16_t>(text.size() + 1));
    WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::span<const uint8_t> NetworkReader::ReadBytesAndSize() {
    const size_t start = pos_;
    uint32_t count = ReadUInt32();
    if (count > Remaining()) {
        pos_ = start;
        throw ReadError("byte count " + std::to_string(count) + " at " + std::to_string(start) +
                        " runs past the end");
    }
    return Need(count);
}

uint32_t NetworkReader::ReadVarUInt32() {
    const size_t start = pos_;
    // Five groups of 7 bits can hold 35 bits, so the sum needs 64 bits for the range check to see
    // an overflow. Bytes AC 02 give 44 + (2 << 7) = 300.
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (Remaining() == 0) {
            pos_ = start;
            throw ReadError("variable-length number at " + std::to_string(start) + " runs past the end");
        }
        uint8_t b = data_[pos_++];
        v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            if (v > 0xFFFFFFFFu) break;
            return static_cast<uint32_t>(v);
        }
    }
    pos_ = start;
    throw ReadError("variable-length number at " + std::to_string(start) + " is too long");
}

std::optional<std::string> NetworkReader::ReadString() {
    const size_t start = pos_;
    uint16_t prefix = ReadUInt16();
    if (prefix == 0) return std::nullopt;
    // Prefix 1 yields an empty string, prefix 6 reads five bytes.
    size_t count = prefix - 1u;
    if (count > kMaxTextBytes || count > Remaining()) {
        pos_ = start;
        throw ReadError("text prefix " + std::to_string(prefix) + " at " + std::to_string(start) +
                        (count > kMaxTextBytes ? " is above the limit" : " runs past the end"));
    }
    auto bytes = Need(count);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace {
std::vector<std::unique_ptr<NetworkWriter>>& Pool() {
    static std::vector<std::unique_ptr<NetworkWriter>> pool;
    return pool;
}
}  // namespace

NetworkWriterPool::PooledWriter NetworkWriterPool::Get() {
    auto& pool = Pool();
    if (pool.empty()) return PooledWriter(std::make_unique<NetworkWriter>());
    auto w = std::move(pool.back());
    pool.pop_back();
    // Clearing happens on the way out, so pooled writers may still hold their last message.
    w->Reset();
    return PooledWriter(std::move(w));
}

size_t NetworkWriterPool::Available() {
    return Pool().size();
}

NetworkWriterPool::PooledWriter::~PooledWriter() {
    // A moved-from PooledWriter holds null and returns nothing.
    if (!writer_) return;
    auto& pool = Pool();
    // A writer that grew past 64 KiB for one big message is let go rather than kept.
    if (pool.size() < 64 && writer_->Capacity() <= 65536) {
        if (pool.capacity() == pool.size()) pool.reserve(64);
        pool.push_back(std::move(writer_));
    }
}

uint32_t StableHash32(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

uint16_t StableHash16(std::string_view name) {
    uint32_t h = StableHash32(name);
    // For example, 0x12345678 folds to 0x1234 ^ 0x5678 = 0x444C.
    return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

}  // namespace net
