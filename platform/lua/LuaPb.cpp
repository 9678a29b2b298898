/*
 * Gives Lua scripts an encoder and decoder for the protobuf wire format in the global table pb.
 * There is no schema: the script supplies field numbers and picks the type of each value. Encoder
 * appends to a string buffer. Reader does the bounds-checked parsing both for Decoder, which
 * remembers its position between calls, and for the decode_ functions, which take and return a
 * position. Numbers cross as doubles, so integers beyond 2^53 in size may be rounded. Bad input
 * throws ScriptError.
 */
#include "platform/lua/LuaPb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/lua/LuaRegistrar.h"

namespace luab::pb {

// Wire types 3 and 4 (groups) are left out, and both the writing and the reading Tag refuse them.
enum WireType { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

// These powers of two are exact as doubles while 2^64 - 1 is not, so the range checks compare with
// >= against the exclusive upper limit.
const double kTwo63 = std::ldexp(1.0, 63);
const double kTwo64 = std::ldexp(1.0, 64);
const double kTwo31 = std::ldexp(1.0, 31);
const double kTwo32 = std::ldexp(1.0, 32);

void RequireIntegral(double n, const char* what) {
    // The isfinite test is needed because infinity equals its own floor.
    if (!std::isfinite(n) || n != std::floor(n))
        throw ScriptError(std::string("pb.") + what + ": integer expected");
}

// A 64-bit wire value: [-2^63, 2^64), negatives as two's complement.
uint64_t Wire64(double n, const char* what) {
    RequireIntegral(n, what);
    if (n >= kTwo64 || n < -kTwo63)
        throw ScriptError(std::string("pb.") + what + ": number out of 64-bit range");
    // Converting a negative double straight to an unsigned type is undefined, so it goes through
    // int64_t first: -1 becomes 0xFFFFFFFFFFFFFFFF, which takes ten bytes as a varint.
    return n >= 0 ? static_cast<uint64_t>(n) : static_cast<uint64_t>(static_cast<int64_t>(n));
}

// Narrower than Wire64 because ZigZag needs a signed input: 2^63 passes there but throws here.
int64_t Signed64(double n, const char* what) {
    RequireIntegral(n, what);
    if (n >= kTwo63 || n < -kTwo63)
        throw ScriptError(std::string("pb.") + what + ": number out of int64 range");
    return static_cast<int64_t>(n);
}

// Writes seven bits per byte, lowest first, with the high bit set on each byte but the last. 300
// gives 0xAC (its low bits 0x2C plus 0x80), then 300 >> 7 = 2, so AC 02. Zero still writes one
// byte.
void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Maps small magnitudes of either sign to small numbers: 0, -1, 1, -2 become 0, 1, 2, 3. The right
// shift copies the sign bit, giving all ones for a negative v, and the XOR then flips the doubled
// value.
uint64_t ZigZag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t UnZigZag(uint64_t u) {
    // The low bit holds the sign: ~(u & 1) + 1 is 0 for even u and all ones for odd u. For u = 3
    // this is 1 XOR all ones, which is -2.
    return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

template <class U>
void PutLE(std::string& out, U v) {
    // Shifting instead of copying memory makes the output little-endian on any host: uint32_t 1
    // gives 01 00 00 00.
    for (size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

class Encoder {
  public:
    void Varint(double n) { PutVarint(buf_, Wire64(n, "varint")); }
    void Svarint(double n) { PutVarint(buf_, ZigZag(Signed64(n, "svarint"))); }
    void Fixed32(double n) {
        RequireIntegral(n, "fixed32");
        // Accepts both the signed and the unsigned 32-bit range, so -1 and 4294967295 write the
        // same four bytes.
        if (n >= kTwo32 || n < -kTwo31) throw ScriptError("pb.fixed32: number out of 32-bit range");
        PutLE<uint32_t>(buf_,
                        n >= 0 ? static_cast<uint32_t>(n) : static_cast<uint32_t>(static_cast<int32_t>(n)));
    }
    void Fixed64(double n) { PutLE<uint64_t>(buf_, Wire64(n, "fixed64")); }
    void Float(double x) {
        // Narrowing rounds to single precision, so 0.1 does not read back as exactly 0.1.
        float f = static_cast<float>(x);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        PutLE(buf_, u);
    }
    void Double(double x) {
        uint64_t u;
        std::memcpy(&u, &x, 8);
        PutLE(buf_, u);
    }
    void Bytes(std::string_view s) {
        // The length goes first and counts bytes: "hi" gives 02 68 69. Embedded zero bytes are
        // kept.
        PutVarint(buf_, s.size());
        buf_.append(s);
    }
    void Tag(double field, double wireType) {
        RequireIntegral(field, "tag");
        RequireIntegral(wireType, "tag");
        if (field < 1 || field > 536870911) throw ScriptError("pb.tag: field number must be 1..536870911");
        int wt = static_cast<int>(wireType);
        if (wt != kVarint && wt != kFixed64 && wt != kBytes && wt != kFixed32)
            throw ScriptError("pb.tag: wire type must be 0, 1, 2 or 5");
        // The wire type fills the low three bits and the field number the rest: field 1 with type
        // 2 gives (1 << 3) | 2 = 0x0A. The value itself must be written by a separate call right
        // after.
        PutVarint(buf_, (static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(wt));
    }
    const std::string& result() const { return buf_; }
    size_t size() const { return buf_.size(); }
    void Reset() { buf_.clear(); }

  private:
    std::string buf_;
};

// Reads from a view; pos is 0-based internally, 1-based in messages and results.
class Reader {
  public:
    // Does not own the data, which must outlive the reader. pos may equal data.size() but not
    // exceed it, or the remaining-length subtractions in Fixed and Bytes would wrap around.
    Reader(std::string_view data, size_t pos) : data_(data), pos_(pos) {}

    uint64_t Varint() {
        uint64_t v = 0;
        size_t start = pos_;
        for (int shift = 0; shift < 70; shift += 7) {
            if (pos_ >= data_.size()) Fail("truncated varint", start);
            uint8_t b = static_cast<uint8_t>(data_[pos_++]);
            // Nine bytes supply 63 bits, so the tenth may only add bit 63. Any larger value,
            // including one with the continuation bit set, is refused. Errors name the position
            // where the varint began.
            if (shift == 63 && b > 1) Fail("varint overflows 64 bits", start);
            // For AC 02 this adds 0x2C = 44, then 2 << 7 = 256, giving 300.
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        Fail("varint longer than 10 bytes", start);
    }
    template <class U>
    U Fixed() {
        if (data_.size() - pos_ < sizeof(U))
            Fail(sizeof(U) == 4 ? "truncated fixed32" : "truncated fixed64", pos_);
        U v = 0;
        // The byte passes through uint8_t first, since a negative char would otherwise sign-extend
        // and spoil the higher bits.
        for (size_t i = 0; i < sizeof(U); ++i)
            v |= static_cast<U>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
        pos_ += sizeof(U);
        return v;
    }
    std::string_view Bytes() {
        size_t start = pos_;
        uint64_t len = Varint();
        // Compared as 64 bits before any narrowing or addition, so a huge length cannot wrap past
        // the check. The view returned below points into the reader's data.
        if (len > data_.size() - pos_) Fail("length-delimited field exceeds the data", start);
        std::string_view out = data_.substr(pos_, static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return out;
    }
    // field, wire type
    std::pair<uint64_t, int> Tag() {
        size_t start = pos_;
        uint64_t key = Varint();
        uint64_t field = key >> 3;
        // Reverses Encoder::Tag: 0x12 = 18 gives field 18 >> 3 = 2 and wire type 18 & 7 = 2.
        int wt = static_cast<int>(key & 7);
        if (field == 0 || field > 536870911) Fail("invalid field number", start);
        if (wt != kVarint && wt != kFixed64 && wt != kBytes && wt != kFixed32)
            Fail("unsupported wire type", start);
        return {field, wt};
    }
    // Reads the value and drops it, so a truncated field raises the same error as when it is read.
    void Skip(int wt) {
        switch (wt) {
            case kVarint:
                Varint();
                break;
            case kFixed64:
                Fixed<uint64_t>();
                break;
            case kBytes:
                Bytes();
                break;
            case kFixed32:
                Fixed<uint32_t>();
                break;
            default:
                throw ScriptError("pb: cannot skip wire type " + std::to_string(wt));
        }
    }
    size_t pos() const { return pos_; }
    bool eof() const { return pos_ >= data_.size(); }

  private:
    [[noreturn]] void Fail(const char* what, size_t at) const {
        throw ScriptError(std::string("pb: ") + what + " at position " + std::to_string(at + 1));
    }
    std::string_view data_;
    size_t pos_;
};

double FloatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
double DoubleOf(uint64_t u) {
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// Owns its data, so the decoder does not depend on the lifetime of the string it was made from.
// Each operation runs on a temporary Reader and stores the new position only after success; a read
// that throws leaves pos_ where it was.
class Decoder {
  public:
    explicit Decoder(std::string data) : data_(std::move(data)) {}

    std::tuple<std::optional<double>, std::optional<int>> NextTag() {
        Reader r = At();
        // Running out of data between fields is the normal end and gives two empty values, while a
        // tag cut off in the middle throws.
        if (r.eof()) return {std::nullopt, std::nullopt};
        auto [field, wt] = r.Tag();
        pos_ = r.pos();
        return {static_cast<double>(field), wt};
    }
    double Varint() {
        // The cast to int64_t brings back negatives: the ten-byte form of -1 reads as -1. It also
        // means that a value written from 2^63 upwards comes back negative.
        return Read([](Reader& r) { return static_cast<double>(static_cast<int64_t>(r.Varint())); });
    }
    double Svarint() {
        return Read([](Reader& r) { return static_cast<double>(UnZigZag(r.Varint())); });
    }
    double Fixed32() {
        // Stays unsigned, unlike Fixed64: a -1 written by Encoder::Fixed32 reads back as
        // 4294967295.
        return Read([](Reader& r) { return static_cast<double>(r.Fixed<uint32_t>()); });
    }
    double Fixed64() {
        return Read([](Reader& r) { return static_cast<double>(static_cast<int64_t>(r.Fixed<uint64_t>())); });
    }
    double Float() {
        return Read([](Reader& r) { return FloatOf(r.Fixed<uint32_t>()); });
    }
    double Double() {
        return Read([](Reader& r) { return DoubleOf(r.Fixed<uint64_t>()); });
    }
    std::string Bytes() {
        Reader r = At();
        std::string out(r.Bytes());
        pos_ = r.pos();
        return out;
    }
    void Skip(int wt) {
        Reader r = At();
        r.Skip(wt);
        pos_ = r.pos();
    }
    // One past the last byte at the end: 3 for two bytes fully read.
    double pos() const { return static_cast<double>(pos_ + 1); }
    bool eof() const { return pos_ >= data_.size(); }

  private:
    Reader At() const { return Reader(data_, pos_); }
    template <class F>
    double Read(F f) {
        Reader r = At();
        double v = f(r);
        pos_ = r.pos();
        return v;
    }
    std::string data_;
    size_t pos_ = 0;
};

// Module-level decoding: (s [, pos]) -> value, nextpos.
size_t StartPos(std::string_view s, std::optional<double> pos) {
    double p = pos.value_or(1);
    // NaN fails the floor comparison and infinity the upper bound, so the cast below is defined.
    // size + 1 is allowed and means the end of the data; reading a value there fails as truncated.
    if (p != std::floor(p) || p < 1 || p > static_cast<double>(s.size()) + 1)
        throw ScriptError("pb: position " + std::to_string(p) + " out of range 1.." +
                          std::to_string(s.size() + 1));
    return static_cast<size_t>(p) - 1;
}

// Wraps a read step into a function for scripts. On the bytes AC 02 with no position, a varint
// read returns 300 and 3, and that 3 can be passed as pos to the next call.
template <class F>
auto Decode(F read) {
    return [read](std::string_view s, std::optional<double> pos) {
        Reader r(s, StartPos(s, pos));
        auto v = read(r);
        return std::make_tuple(v, static_cast<double>(r.pos() + 1));
    };
}

std::string Encode(void (Encoder::*op)(double), double n) {
    Encoder e;
    (e.*op)(n);
    return e.result();
}

int Open(lua_State* L) {
    {
        // The decode_ functions below repeat the conversions of the Decoder methods, so a change
        // to one set must be made in the other too. decode_bytes copies its view into a string, so
        // the result does not depend on the argument's storage.
        Registrar reg(L);
        reg.BeginNamespace("pb")
            .Constant("VARINT", static_cast<int>(kVarint))
            .Constant("FIXED64", static_cast<int>(kFixed64))
            .Constant("BYTES", static_cast<int>(kBytes))
            .Constant("FIXED32", static_cast<int>(kFixed32))
            .Function("varint", [](double n) { return Encode(&Encoder::Varint, n); })
            .Function("svarint", [](double n) { return Encode(&Encoder::Svarint, n); })
            .Function("fixed32", [](double n) { return Encode(&Encoder::Fixed32, n); })
            .Function("fixed64", [](double n) { return Encode(&Encoder::Fixed64, n); })
            .Function("float", [](double n) { return Encode(&Encoder::Float, n); })
            .Function("double", [](double n) { return Encode(&Encoder::Double, n); })
            .Function("bytes",
                      [](std::string_view s) {
                          Encoder e;
                          e.Bytes(s);
                          return e.result();
                      })
            .Function("tag",
                      [](double field, double wt) {
                          Encoder e;
                          e.Tag(field, wt);
                          return e.result();
                      })
            .Function("decode_varint",
                      Decode([](Reader& r) { return static_cast<double>(static_cast<int64_t>(r.Varint())); }))
            .Function("decode_svarint",
                      Decode([](Reader& r) { return static_cast<double>(UnZigZag(r.Varint())); }))
            .Function("decode_fixed32",
                      Decode([](Reader& r) { return static_cast<double>(r.Fixed<uint32_t>()); }))
            .Function("decode_fixed64", Decode([](Reader& r) {
                          return static_cast<double>(static_cast<int64_t>(r.Fixed<uint64_t>()));
                      }))
            .Function("decode_float", Decode([](Reader& r) { return FloatOf(r.Fixed<uint32_t>()); }))
            .Function("decode_double", Decode([](Reader& r) { return DoubleOf(r.Fixed<uint64_t>()); }))
            .Function("decode_bytes", Decode([](Reader& r) { return std::string(r.Bytes()); }))
            .Function("encoder", [] { return Encoder(); })
            .Function("decoder", [](std::string s) { return Decoder(std::move(s)); })
            .BeginClass<Encoder>("Encoder")
            .Method("varint", [](Encoder& e, double n) { return e.Varint(n), Self{}; })
            .Method("svarint", [](Encoder& e, double n) { return e.Svarint(n), Self{}; })
            .Method("fixed32", [](Encoder& e, double n) { return e.Fixed32(n), Self{}; })
            .Method("fixed64", [](Encoder& e, double n) { return e.Fixed64(n), Self{}; })
            .Method("float", [](Encoder& e, double n) { return e.Float(n), Self{}; })
            .Method("double", [](Encoder& e, double n) { return e.Double(n), Self{}; })
            .Method("bytes", [](Encoder& e, std::string_view s) { return e.Bytes(s), Self{}; })
            .Method("tag", [](Encoder& e, double f, double wt) { return e.Tag(f, wt), Self{}; })
            .Method("result", [](Encoder& e) { return e.result(); })
            .Method("len", [](Encoder& e) { return static_cast<double>(e.size()); })
            .Method("reset", [](Encoder& e) { return e.Reset(), Self{}; })
            .EndClass()
            .BeginClass<Decoder>("Decoder")
            .Method("next_tag", &Decoder::NextTag)
            .Method("varint", &Decoder::Varint)
            .Method("svarint", &Decoder::Svarint)
            .Method("fixed32", &Decoder::Fixed32)
            .Method("fixed64", &Decoder::Fixed64)
            .Method("float", &Decoder::Float)
            .Method("double", &Decoder::Double)
            .Method("bytes", &Decoder::Bytes)
            .Method("skip", &Decoder::Skip)
            .Method("pos", &Decoder::pos)
            .Method("eof", &Decoder::eof)
            .EndClass()
            .EndNamespace();
    }
    lua_getglobal(L, "pb");
    // Lua's require looks in this registry table first, so a later require "pb" gets the same
    // table without searching for a file.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "pb");
    // Drops _LOADED and leaves pb on top as the single return value.
    lua_pop(L, 1);
    return 1;
}

}  // namespace luab::pb

// The unmangled luaopen_ name is Lua's convention for module openers. Open runs through Protect
// because a C++ exception must not cross a Lua frame.
extern "C" int luaopen_pb(lua_State* L) {
    return luab::Protect<&luab::pb::Open>(L);
}
