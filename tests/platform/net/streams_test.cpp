// The serialise-once streams: every type has one exact wire form, a type without one does not compile, and
// writing, reading and measuring one form agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Messages.h"
#include "platform/net/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Asks only whether the call compiles for a const value. The body of Value is not looked at, so a
// type has to be turned away by the overloads themselves.
template <class S, class T>
concept Writes = requires(S& s, const T& v) {
    s.Value(v);
};
template <class T>
concept Reads = requires(net::ReadStream& s, T& v) {
    s.Value(v);
};
// All three streams must accept the type; the negated asserts below hold as soon as one of them
// refuses it.
template <class T>
concept HasWireForm = Writes<net::WriteStream, T> && Writes<net::MeasureStream, T> && Reads<T>;

// Two kinds of enum: Colour never converts to its underlying uint8_t by itself, while Plain
// converts silently to an integer and would slip into an integer overload.
enum class Colour : uint8_t { Red };
enum Plain { kPlain };

// Types that would only reach a wire form through a conversion have none.
static_assert(!HasWireForm<long long>);
// These hold where int64_t is long, as on 64-bit Linux: there long long is a separate type of the
// same size, which could otherwise reach the 64-bit form by conversion.
static_assert(!HasWireForm<unsigned long long>);
static_assert(!HasWireForm<long double>);
static_assert(!HasWireForm<char16_t>);
static_assert(!HasWireForm<wchar_t>);
static_assert(!HasWireForm<Colour>);
static_assert(!HasWireForm<Plain>);
static_assert(!HasWireForm<std::string_view>);
// A pointer converts to bool as well as to std::string, so without a refusal a literal could go
// out as a single truth value.
static_assert(!HasWireForm<const char*>);
static_assert(!HasWireForm<std::vector<int32_t>>);
static_assert(!Writes<net::WriteStream, char[2]>);
// A read needs a place to read into.
static_assert(!Reads<const uint32_t>);

static_assert(HasWireForm<int8_t> && HasWireForm<uint8_t> && HasWireForm<char> && HasWireForm<bool>);
static_assert(HasWireForm<int16_t> && HasWireForm<uint16_t> && HasWireForm<int32_t> && HasWireForm<uint32_t>);
static_assert(HasWireForm<int64_t> && HasWireForm<uint64_t> && HasWireForm<float> && HasWireForm<double>);
static_assert(HasWireForm<eng::Vector2> && HasWireForm<eng::Vector3> && HasWireForm<eng::Quaternion>);
static_assert(HasWireForm<std::string> && HasWireForm<std::optional<std::string>>);
static_assert(HasWireForm<std::vector<uint8_t>>);

struct SmallFields {
    static constexpr std::string_view kTypeName = "nettest.SmallFields";
    int8_t v = -5;
    char c = 'A';
    // One template serves writing, reading and measuring, so the order of the calls is the wire
    // order for all three and cannot drift apart.
    template <class S>
    void Serialize(S& s) {
        s.Value(v);
        s.Value(c);
    }
};

// A type of one's own nested in another form through its own Serialize.
struct Inner {
    uint16_t a = 0;
    // An absent text and an empty one are different values and must stay so after a round trip.
    std::optional<std::string> text;
    template <class S>
    void Serialize(S& s) {
        s.Value(a);
        s.Value(text);
    }
};
struct Outer {
    static constexpr std::string_view kTypeName = "nettest.Outer";
    int8_t before = 0;
    Inner inner;
    std::vector<uint8_t> bytes;
    template <class S>
    void Serialize(S& s) {
        s.Value(before);
        s.Value(inner);
        s.Value(bytes);
    }
};
// Inner has no kTypeName: a Serialize of its own is enough to be nested in another form.
static_assert(HasWireForm<Inner>);

// Adds up the size without a buffer; the tests hold the sum against what a writer really produced.
template <class T>
size_t Measure(const T& msg) {
    net::MeasureStream s;
    s.Value(msg);
    return s.bytes;
}

TEST(NetStreams, SmallIntegersAndCharactersAreOneByteEach) {
    net::NetworkWriter w;
    net::Messages::WriteBody(w, SmallFields{});
    // -5 is 0xfb in two's complement and 'A' is 0x41; neither is widened or given a prefix.
    EXPECT_EQ(w.ToVector(), (Bytes{0xfb, 0x41}));
    EXPECT_EQ(Measure(SmallFields{}), 2u);
    net::NetworkReader r(w.ToSpan());
    SmallFields back = net::Messages::ReadBody<SmallFields>(r);
    EXPECT_EQ(back.v, -5);
    EXPECT_EQ(back.c, 'A');
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(NetStreams, WritingReadingAndMeasuringOneFormAgree) {
    // The cases cover both ends of int8_t, an absent and an empty text, and 300 bytes, a length
    // that no longer fits in one byte.
    const Outer cases[] = {
        {},
        {-128, {0xBEEF, std::nullopt}, {}},
        {127, {1, std::string()}, {1, 2, 3}},
        {3, {2, std::string("Run")}, Bytes(300, 7)},
    };
    for (const Outer& c : cases) {
        net::NetworkWriter w;
        net::Messages::WriteBody(w, c);
        // The body's size names the failing case in the output.
        SCOPED_TRACE(w.Position());
        EXPECT_EQ(Measure(c), w.Position());
        net::NetworkReader r(w.ToSpan());
        Outer back = net::Messages::ReadBody<Outer>(r);
        EXPECT_EQ(r.Remaining(), 0u);
        EXPECT_EQ(back.before, c.before);
        EXPECT_EQ(back.inner.a, c.inner.a);
        EXPECT_EQ(back.inner.text, c.inner.text);
        EXPECT_EQ(back.bytes, c.bytes);
        // Every shorter body fails to read.
        const Bytes all = w.ToVector();
        // Cuts the body at each length from 0 to one byte short. A form whose end could be left
        // off would return a partly filled value here instead of throwing.
        for (size_t n = 0; n < all.size(); ++n) {
            Bytes cut(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
            net::NetworkReader rc(cut);
            EXPECT_THROW(net::Messages::ReadBody<Outer>(rc), net::ReadError) << n;
        }
    }
}

TEST(NetStreams, MeasuringATextAboveTheLimitFailsAsWritingDoes) {
    const std::string tooLong(net::kMaxTextBytes + 1, 'a');
    net::MeasureStream m;
    EXPECT_THROW(m.Value(tooLong), net::WriteError);
    net::NetworkWriter w;
    net::WriteStream s{w};
    EXPECT_THROW(s.Value(tooLong), net::WriteError);
    // A text of exactly the limit still passes; the 2 is the length prefix in front of it.
    EXPECT_EQ(Measure(std::string(net::kMaxTextBytes, 'a')), net::kMaxTextBytes + 2);
}

}  // namespace
