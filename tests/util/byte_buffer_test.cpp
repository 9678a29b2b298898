/*
 * Checks a growable byte buffer that writes typed values at a position and reads them back from
 * one. The tests write with one buffer, then rewind it or hand its bytes to a second one, since
 * writing leaves the position behind the data. Besides round trips they pin the exact byte layout,
 * the exceptions for reads past the end and for texts that are too long, and the rule that a
 * refused call changes nothing.
 */
#include "platform/lua/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using luab::ByteBuffer;

TEST(ByteBuffer, TypedValuesRoundTripLittleEndian) {
    ByteBuffer out;
    out.WriteByte(0xAB);
    out.WriteShort(-2);
    out.WriteInt(0x01020304);
    out.WriteLong(std::numeric_limits<int64_t>::min());
    out.WriteFloat(1.5f);
    out.WriteDouble(-0.1);
    out.WriteString("h\xC3\xA9llo");
    out.WriteBytes(std::vector<uint8_t>{9, 8, 7});

    std::vector<uint8_t> bytes = out.ToBytes();
    // The offsets checked below follow from these sizes: byte at 0, short at 1, int at 3, long at
    // 7, float at 15, double at 19, string count at 27, text at 29, raw bytes at 35, 38 in all.
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 4 + 8 + (2 + 6) + 3);
    // Byte order on the wire: little-endian, strings with a u16 byte count.
    EXPECT_EQ(bytes[1], 0xFE);
    // -2 is 0xFFFE as a 16-bit value, so the low byte FE comes first and FF follows.
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x04);
    EXPECT_EQ(bytes[6], 0x01);
    // The count is in bytes, not characters: the accented letter takes two bytes in UTF-8, which
    // makes six for five letters.
    EXPECT_EQ(bytes[27], 6);
    EXPECT_EQ(bytes[28], 0);

    ByteBuffer in(bytes);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(in.ReadByte(), 0xAB);
    EXPECT_EQ(in.ReadShort(), -2);
    EXPECT_EQ(in.ReadInt(), 0x01020304);
    EXPECT_EQ(in.ReadLong(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(in.ReadFloat(), 1.5f);
    EXPECT_EQ(in.ReadDouble(), -0.1);
    EXPECT_EQ(in.ReadString(), "h\xC3\xA9llo");
    EXPECT_EQ(in.ReadBytes(3), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteBuffer, NonFiniteFloatsKeepTheirBits) {
    ByteBuffer out;
    out.WriteDouble(std::numeric_limits<double>::infinity());
    out.WriteFloat(std::numeric_limits<float>::quiet_NaN());
    ByteBuffer in(out.ToBytes());
    EXPECT_TRUE(std::isinf(in.ReadDouble()));
    // A NaN never compares equal, not even to itself, so the check has to ask for the class of the
    // value.
    EXPECT_TRUE(std::isnan(in.ReadFloat()));
}

TEST(ByteBuffer, ReadingPastTheEndThrowsAndKeepsThePosition) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::function<void(ByteBuffer&)> read;
    };
    const std::vector<Case> cases = {
        {{}, [](ByteBuffer& b) { b.ReadByte(); }},
        {{1}, [](ByteBuffer& b) { b.ReadShort(); }},
        {{1, 2, 3}, [](ByteBuffer& b) { b.ReadInt(); }},
        {{1, 2, 3, 4, 5, 6, 7}, [](ByteBuffer& b) { b.ReadLong(); }},
        {{1, 2, 3}, [](ByteBuffer& b) { b.ReadFloat(); }},
        {{1, 2, 3, 4}, [](ByteBuffer& b) { b.ReadDouble(); }},
        {{5, 0, 'a', 'b'}, [](ByteBuffer& b) { b.ReadString(); }},  // announces 5 bytes, holds 2
        {{1}, [](ByteBuffer& b) { b.ReadString(); }},               // not even the count
        {{1, 2}, [](ByteBuffer& b) { b.ReadBytes(3); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ByteBuffer buffer(cases[i].bytes);
        try {
            cases[i].read(buffer);
            ADD_FAILURE() << "case " << i << " did not throw";
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("ByteBuffer"), std::string::npos) << e.what();
        }
        // A failed read must consume nothing. The string that announces 5 bytes is the telling
        // case: its two count bytes can be read, yet the position has to be back at 0 afterwards.
        EXPECT_EQ(buffer.position(), 0u) << "case " << i;
    }
}

TEST(ByteBuffer, PositionControlsWhereWritesAndReadsGo) {
    ByteBuffer buffer;
    buffer.WriteInt(7);
    buffer.WriteInt(8);
    EXPECT_EQ(buffer.position(), 8u);
    buffer.SetPosition(4);
    buffer.WriteByte(0xFF);  // overwrites inside, the length stays
    EXPECT_EQ(buffer.length(), 8u);
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.ReadInt(), 7);
    // The second int was 08 00 00 00. Writing FF at offset 4 changes its lowest byte alone, so it
    // now reads as 255.
    EXPECT_EQ(buffer.ReadInt(), 0xFF);
    EXPECT_THROW(buffer.SetPosition(9), std::out_of_range);
    buffer.Clear();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.position(), 0u);
}

TEST(ByteBuffer, StringLimits) {
    ByteBuffer buffer;
    // 65535 is the largest count that fits in the two-byte prefix, and with that prefix the buffer
    // holds 65537 bytes.
    buffer.WriteString(std::string(65535, 'x'));
    EXPECT_EQ(buffer.length(), 65537u);
    EXPECT_THROW(buffer.WriteString(std::string(65536, 'x')), std::length_error);
    EXPECT_EQ(buffer.length(), 65537u);  // the refused text wrote nothing
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.ReadString().size(), 65535u);
    ByteBuffer empty;
    empty.WriteString("");
    EXPECT_EQ(empty.ToBytes(), (std::vector<uint8_t>{0, 0}));
}
