// The transform state record and its wire body: sync bits, quantisation, the field mask and byte-exact
// bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/PPTransformFunctionHelper.h"
#include "framework/PPTransformState.h"
#include "platform/net/Messages.h"
#include "tests/platform/net/NetFixture.h"

namespace {

using Framework::PPTransformFunctionHelper;
using Framework::PPTransformState;

// Checks the state record in memory and as bytes. Body and Read pass a state through the helper's
// Serialize and DeSerialize, and Sample supplies field values whose byte patterns are easy to tell
// apart. The wire tests compare those bytes with literal ones and then read them back, while the
// others call the record's own conversions and Optimze directly. Reading an identity depends on
// which network role is active, so that test starts and shuts down the server itself.
std::vector<uint8_t> Body(const PPTransformState& s) {
    net::NetworkWriter w;
    PPTransformFunctionHelper::Serialize(w, s);
    return w.ToVector();
}

// Also requires the reader to end exactly at the last byte, so a body longer than its mask calls
// for fails here. A short body throws out of DeSerialize.
PPTransformState Read(const std::vector<uint8_t>& bytes) {
    net::NetworkReader r(bytes);
    auto s = PPTransformFunctionHelper::DeSerialize(r);
    EXPECT_EQ(r.Remaining(), 0u);
    return s;
}

// The fields are set raw, past the conversions: angles count fiftieths of a degree (17999 is
// 359.98) and scales twentieths (20 is 1.0). Negative values and 32767 exercise the sign and the
// upper limit. No identity is set, so the id goes out as four zero bytes.
PPTransformState Sample() {
    PPTransformState s;
    s.index = 0x1234;
    s.posX = 1.5f;     // 00 00 c0 3f
    s.posY = 2.25f;    // 00 00 10 40
    s.posZ = -2.0f;    // 00 00 00 c0
    s.angleX = 4500;   // 94 11
    s.angleY = -1;     // ff ff
    s.angleZ = 17999;  // 4f 46
    s.scaleX = 20;     // 14 00
    s.scaleY = 32767;  // ff 7f
    s.scaleZ = -3;     // fd ff
    return s;
}

class TransformStateTest : public nettest::NetTest {};

TEST_F(TransformStateTest, BodiesAreByteExactForEachMask) {
    struct Case {
        uint16_t mask;
        std::vector<uint8_t> bytes;
    };
    // Eight bytes always come first: id (4), index (2) and mask (2), low byte first. Each named
    // position adds 4 bytes and each named angle or scale 2. Mask 0x0105 names posX, posZ and
    // scaleZ, giving 8 + 4 + 4 + 2 = 18; the full mask gives 8 + 12 + 6 + 6 = 32.
    const std::vector<Case> cases = {
        {0x0000, {0, 0, 0, 0, 0x34, 0x12, 0x00, 0x00}},
        {0x0105,
         {0, 0, 0, 0, 0x34, 0x12, 0x05, 0x01, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x00, 0xc0, 0xfd, 0xff}},
        {0x0012, {0, 0, 0, 0, 0x34, 0x12, 0x12, 0x00, 0x00, 0x00, 0x10, 0x40, 0xff, 0xff}},
        {0xFE08, {0, 0, 0, 0, 0x34, 0x12, 0x08, 0xfe, 0x94, 0x11}},  // upper bits carry nothing
        {0xFFFF,
         {0,    0,    0,    0,    0x34, 0x12, 0xff, 0xff, 0x00, 0x00, 0xc0, 0x3f, 0x00, 0x00, 0x10, 0x40,
          0x00, 0x00, 0x00, 0xc0, 0x94, 0x11, 0xff, 0xff, 0x4f, 0x46, 0x14, 0x00, 0xff, 0x7f, 0xfd, 0xff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        PPTransformState s = Sample();
        s.mask = c.mask;
        // These sender-side fields are given values so that any leak into the body would change
        // the expected bytes.
        s.SetSyncPos();
        s.SetCanPredict(true);
        s.lastPos = {9, 9, 9};
        s.sameValTime = 3;
        auto bytes = Body(s);
        EXPECT_EQ(bytes, c.bytes);
        // Measure must agree with what Serialize really writes, for partial masks too.
        EXPECT_EQ(PPTransformFunctionHelper::Measure(s), c.bytes.size());
        PPTransformState back = Read(bytes);
        EXPECT_EQ(back.mask, c.mask);
        EXPECT_EQ(back.index, 0x1234);
        EXPECT_EQ(back.syncInfo, 0);  // never on the wire
        EXPECT_EQ(back.netId.Get(), nullptr);
        // A field the mask leaves out reads back as zero, so a receiver has to consult the mask to
        // tell it from a real zero.
        EXPECT_EQ(back.posX, (c.mask & 0x1) ? 1.5f : 0.0f);
        EXPECT_EQ(back.posY, (c.mask & 0x2) ? 2.25f : 0.0f);
        EXPECT_EQ(back.posZ, (c.mask & 0x4) ? -2.0f : 0.0f);
        EXPECT_EQ(back.angleX, (c.mask & 0x8) ? 4500 : 0);
        EXPECT_EQ(back.angleY, (c.mask & 0x10) ? -1 : 0);
        EXPECT_EQ(back.angleZ, (c.mask & 0x20) ? 17999 : 0);
        EXPECT_EQ(back.scaleX, (c.mask & 0x40) ? 20 : 0);
        EXPECT_EQ(back.scaleY, (c.mask & 0x80) ? 32767 : 0);
        EXPECT_EQ(back.scaleZ, (c.mask & 0x100) ? -3 : 0);
        EXPECT_EQ(back.lastPos, eng::Vector3{});
        EXPECT_EQ(back.sameValTime, 0.0f);
    }
}

TEST_F(TransformStateTest, ShortBodiesFailToRead) {
    PPTransformState s = Sample();
    s.mask = 0xFFFF;
    auto bytes = Body(s);
    // Nothing at all, a cut through the two mask bytes, and one byte short of the full 32.
    for (size_t n : {size_t{0}, size_t{7}, size_t{31}}) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        net::NetworkReader r(cut);
        EXPECT_THROW(PPTransformFunctionHelper::DeSerialize(r), net::ReadError) << n;
    }
}

TEST_F(TransformStateTest, IdentityTravelsAsItsNetworkIdAndResolvesOnTheServer) {
    // No transport is needed: spawning on a listening server is enough to get an id.
    ASSERT_TRUE(net::NetworkServer::Listen(nullptr));
    auto* go = eng::GameObject::Create("Obj");
    auto* id = go->AddComponent<net::NetworkIdentity>();
    id->assetId = 5;
    ASSERT_TRUE(net::NetworkServer::Spawn(go));
    ASSERT_NE(id->netId(), 0u);
    PPTransformState s;
    s.netId = id;
    s.index = 1;
    auto bytes = Body(s);
    // Rebuilt low byte first. The top byte is widened to unsigned before the shift, since shifting
    // it by 24 as an int could run into the sign bit.
    uint32_t wireId = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    EXPECT_EQ(wireId, id->netId());
    EXPECT_EQ(Read(bytes).netId.Get(), id);

    // An id the server has not spawned reads back without identity.
    bytes[0] = static_cast<uint8_t>(bytes[0] + 100);
    EXPECT_EQ(Read(bytes).netId.Get(), nullptr);
    net::NetworkServer::Shutdown();
    // With neither role active nothing resolves.
    bytes[0] = static_cast<uint8_t>(bytes[0] - 100);
    // The id was put back to the original one, so the shutdown is what keeps it from resolving
    // now.
    EXPECT_EQ(Read(bytes).netId.Get(), nullptr);
}

TEST_F(TransformStateTest, IsRegisteredAsTheMessageTypesWriterAndReader) {
    PPTransformFunctionHelper::Register();
    PPTransformFunctionHelper::Register();  // again: no effect
    PPTransformState s = Sample();
    s.mask = 0x0105;
    net::NetworkWriter w;
    net::Messages::Write(w, s);
    auto bytes = w.ToVector();
    // Two bytes of message id, then the 18-byte body for mask 0x0105.
    ASSERT_EQ(bytes.size(), 2u + 18u);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), net::Messages::Id<PPTransformState>());
    EXPECT_EQ(net::Messages::NameOf(net::Messages::Id<PPTransformState>()), "Framework.PPTransformState");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()), Body(s));
}

TEST_F(TransformStateTest, SyncBits) {
    PPTransformState s;
    EXPECT_FALSE(s.CheckSyncPos() || s.CheckSyncRot() || s.CheckSyncScale() || s.CheckCanPredict());
    s.SetSyncRot();
    // Each setter adds its own bit and leaves the others: 0x02 is rotation, and position (0x01),
    // scale (0x04) and prediction (0x08) bring the sum to 0x0F. Clearing prediction takes away
    // 0x08 alone.
    EXPECT_EQ(s.syncInfo, 0x02);
    s.SetSyncScale();
    s.SetSyncPos();
    s.SetCanPredict(true);
    EXPECT_EQ(s.syncInfo, 0x0F);
    EXPECT_TRUE(s.CheckSyncPos() && s.CheckSyncRot() && s.CheckSyncScale() && s.CheckCanPredict());
    s.SetCanPredict(false);
    EXPECT_EQ(s.syncInfo, 0x07);
    EXPECT_FALSE(s.CheckCanPredict());
}

TEST_F(TransformStateTest, AnglesAreTruncatedTowardZeroInFiftiethsOfADegree) {
    struct Case {
        float in;
        int16_t stored;
    };
    // The input is multiplied by 50 and its fraction dropped: 359.99 gives 17999.5 and so 17999,
    // -0.03 gives -1.5 and so -1. Too large a value wraps instead of being refused: 700 gives
    // 35000, and 35000 - 65536 = -30536.
    const Case cases[] = {{90, 4500},    {180, 9000},  {359.99f, 17999}, {-0.01f, 0},
                          {-0.03f, -1},  {0.019f, 0},  {0.021f, 1},      {655.34f, 32767},
                          {700, -30536}, {-720, 29536}};  // past the 16-bit range: the low bits
    for (const auto& c : cases) {
        PPTransformState s;
        s.ConvertAngle({c.in, 0, c.in});
        EXPECT_EQ(s.angleX, c.stored) << c.in;
        EXPECT_EQ(s.angleZ, c.stored) << c.in;
    }
    PPTransformState s;
    s.ConvertAngle({90, 180, 359.99f});
    eng::Vector3 a = s.GetAngle();
    EXPECT_FLOAT_EQ(a.x, 90);
    EXPECT_FLOAT_EQ(a.y, 180);
    // Comes back as 17999 / 50, so up to 0.02 degrees is lost on the way.
    EXPECT_FLOAT_EQ(a.z, 359.98f);
}

TEST_F(TransformStateTest, ScaleConvertsAllThreeOrNone) {
    PPTransformState s;
    s.ConvertScale({1, 1, 1});
    EXPECT_EQ(s.scaleX, 20);
    EXPECT_EQ(s.scaleY, 20);
    EXPECT_EQ(s.scaleZ, 20);
    // Scale is multiplied by 20, so 1638.35 becomes 32767 and -1638.4 becomes -32768, the two ends
    // of the 16-bit range.
    s.ConvertScale({1638.35f, 0, 0});
    EXPECT_EQ(s.scaleX, 32767);
    EXPECT_EQ(s.scaleY, 0);
    s.ConvertScale({-0.07f, 0.12f, -1638.4f});
    EXPECT_EQ(s.scaleX, -1);
    EXPECT_EQ(s.scaleY, 2);
    EXPECT_EQ(s.scaleZ, -32768);
    EXPECT_FALSE(log->Contains("Can not convert scale"));

    // Puts a known 20 in all three fields, so a refused conversion can be seen to leave them
    // untouched.
    s.ConvertScale({1, 1, 1});
    // The value out of range is in z, then x, then y: 1700 * 20 = 34000, 2000 * 20 = 40000 and
    // -1638.5 * 20 = -32770. Writing fields before all three are checked would show in the last
    // case as scaleX = 60.
    for (eng::Vector3 bad :
         {eng::Vector3{1, 1, 1700}, eng::Vector3{2000, 2, 2}, eng::Vector3{3, -1638.5f, 3}}) {
        // Cleared each time, so that every refusal has to log its own message.
        log->Clear();
        s.ConvertScale(bad);
        EXPECT_TRUE(log->Contains("Can not convert scale"));
        EXPECT_EQ(s.scaleX, 20);
        EXPECT_EQ(s.scaleY, 20);
        EXPECT_EQ(s.scaleZ, 20);
    }
    eng::Vector3 g = s.GetScale();
    EXPECT_FLOAT_EQ(g.x, 1.0f);
}

TEST_F(TransformStateTest, CheckValCanBeShortBounds) {
    EXPECT_TRUE(PPTransformState::CheckValCanBeShort(-32768.0f));
    EXPECT_TRUE(PPTransformState::CheckValCanBeShort(32767.0f));
    // Both limits are inclusive and the test applies to the value before truncation: 32767.5 is
    // refused although it would truncate to 32767.
    EXPECT_FALSE(PPTransformState::CheckValCanBeShort(32767.5f));
    EXPECT_FALSE(PPTransformState::CheckValCanBeShort(-32768.5f));
    // NaN fails ordered comparisons, so the range test has to come out false for it.
    EXPECT_FALSE(PPTransformState::CheckValCanBeShort(std::numeric_limits<float>::quiet_NaN()));
}

TEST_F(TransformStateTest, OptimzeSetsTheBitsOfChangedSynchronisedFields) {
    PPTransformState last = Sample();
    struct Case {
        uint8_t syncBits;
        uint16_t expected;
    };
    PPTransformState changed = Sample();
    changed.posY += 1;
    changed.scaleX += 1;
    // posY is bit 0x0002 and scaleX is 0x0040. Each counts only if its group's sync bit is set, so
    // position and scale together give 0x0042. Rotation alone gives 0, because no angle changed.
    const Case cases[] = {{0x01 | 0x04, 0x0042}, {0x04, 0x0040}, {0x01, 0x0002}, {0x02, 0}, {0, 0}};
    for (const auto& c : cases) {
        PPTransformState s = changed;
        s.syncInfo = c.syncBits;
        // A full mask beforehand shows that Optimze replaces the old mask and does not add to it.
        s.mask = 0xFFFF;
        s.Optimze(last);
        EXPECT_EQ(s.mask, c.expected) << int(c.syncBits);
    }
    PPTransformState same = Sample();
    same.syncInfo = 0x07;
    same.index = 99;  // identity, index and sender-only fields take no part
    same.sameValTime = 5;
    same.Optimze(last);
    EXPECT_EQ(same.mask, 0);

    // Exact float comparison: -0.0 equals 0.0, NaN always differs.
    PPTransformState a, b;
    // Without the position bit the posX and posY comparisons below would not count.
    a.SetSyncPos();
    a.posX = -0.0f;
    a.posY = std::numeric_limits<float>::quiet_NaN();
    b.posY = std::numeric_limits<float>::quiet_NaN();
    a.Optimze(b);
    EXPECT_EQ(a.mask, 0x0002);
    a.SetSyncRot();
    a.angleZ = 1;
    a.Optimze(b);
    // The NaN in posY still counts as a change (0x0002), and angleZ adds 0x0020 now that rotation
    // is synchronised.
    EXPECT_EQ(a.mask, 0x0022);
}

}  // namespace
