/*
 * Checks the pb module, which reads and writes the protobuf wire format from Lua. The fixture
 * opens the module in a fresh state and adds a Lua hex() helper. Tests pass Lua expressions as
 * text: Hex() shows the bytes an expression yields and ErrorOf() the message it raises. Together
 * they cover fixed encodings, round trips through the plain functions and through the encoder and
 * decoder objects, and the errors for bad input.
 */
#include <gmock/gmock.h>

#include "platform/lua/NativeLibs.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

class PbTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        state = std::make_unique<luab::LuaState>();
        state->OpenLibs(luaopen_pb);
        // The parentheses around s:gsub drop its second result, the number of replacements, so
        // hex() returns the string alone.
        state->DoString(
            "function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) "
            "end");
    }
    void TearDown() override {
        // The state closes before the base fixture tears down what it set up.
        state.reset();
        LuaTest::TearDown();
    }
    std::string Hex(const std::string& expr) { return Eval<std::string>(*state, "hex(" + expr + ")"); }
    // The error message of a failing expression.
    std::string ErrorOf(const std::string& expr) {
        // The expression is evaluated inside the function given to pcall, so its error is caught,
        // and select(2, ...) picks the message. If the expression succeeds, its own value comes
        // back in place of a message.
        return Eval<std::string>(*state, "select(2, pcall(function() return " + expr + " end))");
    }
    std::unique_ptr<luab::LuaState> state;
};

TEST_F(PbTest, KnownEncodings) {
    struct Case {
        const char* expr;
        const char* hex;
    };
    // A varint holds seven bits per byte, lowest first, with the top bit set while more follow:
    // 300 is 2 * 128 + 44, so 44 + 128 = ac, then 02. A negative varint is written as 64-bit two's
    // complement and takes ten bytes. svarint maps signed to unsigned in zigzag order, so -64
    // becomes 127 (7f). A tag is the field number times 8 plus the wire type: field 16 as FIXED32
    // is 128 + 5 = 133, which needs two bytes (85 01).
    for (Case c :
         {Case{"pb.varint(0)", "00"}, Case{"pb.varint(1)", "01"}, Case{"pb.varint(300)", "ac02"},
          Case{"pb.varint(-1)", "ffffffffffffffffff01"}, Case{"pb.svarint(-1)", "01"},
          Case{"pb.svarint(1)", "02"}, Case{"pb.svarint(-64)", "7f"}, Case{"pb.fixed32(1)", "01000000"},
          Case{"pb.fixed32(-1)", "ffffffff"}, Case{"pb.fixed64(258)", "0201000000000000"},
          Case{"pb.float(1)", "0000803f"}, Case{"pb.double(-2)", "00000000000000c0"},
          Case{"pb.bytes('hi')", "026869"}, Case{"pb.bytes('')", "00"}, Case{"pb.tag(1, pb.VARINT)", "08"},
          Case{"pb.tag(2, pb.BYTES)", "12"}, Case{"pb.tag(16, pb.FIXED32)", "8501"}}) {
        EXPECT_EQ(Hex(c.expr), c.hex) << c.expr;
    }
}

TEST_F(PbTest, RoundTripsThroughModuleFunctions) {
    // The two bytes 'xy' in front make the decoder start at position 3, so one that ignored its
    // position argument would fail. The returned position must be just past the value, #s + 3.
    // Integers stay within 2^53 in size because a Lua number is a double and holds whole numbers
    // exactly up to there, and the float samples are exact in single precision, so plain
    // comparison works.
    state->DoString(R"(
        failures = {}
        local function check(kind, v)
            local s = pb[kind](v)
            local back, nextpos = pb['decode_' .. kind]('xy' .. s, 3)
            if back ~= v or nextpos ~= #s + 3 then
                failures[#failures + 1] = kind .. ':' .. tostring(v) .. '->' .. tostring(back)
            end
        end
        for _, v in ipairs({0, 1, 127, 128, 300, 16384, 2^31, 2^53, -1, -300, -2^53}) do check('varint', v) end
        for _, v in ipairs({0, 1, -1, 63, -64, 2^40, -2^40, 2^53, -2^53}) do check('svarint', v) end
        for _, v in ipairs({0, 1, 2^32 - 1, 123456789}) do check('fixed32', v) end
        for _, v in ipairs({0, 1, -1, 2^53, -2^53}) do check('fixed64', v) end
        for _, v in ipairs({0, 1.5, -2.25, 1e300}) do check('double', v) end
        for _, v in ipairs({0, 1.5, -2.25}) do check('float', v) end
        for _, v in ipairs({'', 'a', string.rep('z', 1000), '\0\1\2'}) do check('bytes', v) end
        nfail = #failures
        fail_text = table.concat(failures, ' ')
    )");
    EXPECT_EQ(Eval<int>(*state, "nfail"), 0) << Eval<std::string>(*state, "fail_text");
}

TEST_F(PbTest, EncoderAndDecoderRoundTripAMessage) {
    // The encoder methods return the encoder, which allows the chain. A nested message is encoded
    // first and then written as bytes. Field 9 has no branch in the loop, so it goes through
    // skip(), and the reading must still end exactly one past the last byte. The length is read
    // before reset() empties the encoder.
    state->DoString(R"(
        local inner = pb.encoder():tag(1, pb.VARINT):varint(7):result()
        local e = pb.encoder()
        e:tag(1, pb.VARINT):varint(150)
         :tag(2, pb.BYTES):bytes('testing')
         :tag(3, pb.VARINT):svarint(-5)
         :tag(4, pb.FIXED32):fixed32(99)
         :tag(5, pb.FIXED64):fixed64(-7)
         :tag(6, pb.FIXED32):float(0.5)
         :tag(7, pb.FIXED64):double(3.25)
         :tag(8, pb.BYTES):bytes(inner)
         :tag(9, pb.VARINT):varint(1)
        msg = e:result()
        msg_len = e:len()
        local d = pb.decoder(msg)
        local parts = {}
        while true do
            local field, wt = d:next_tag()
            if not field then break end
            if field == 1 then parts[#parts + 1] = d:varint()
            elseif field == 2 then parts[#parts + 1] = d:bytes()
            elseif field == 3 then parts[#parts + 1] = d:svarint()
            elseif field == 4 then parts[#parts + 1] = d:fixed32()
            elseif field == 5 then parts[#parts + 1] = d:fixed64()
            elseif field == 6 then parts[#parts + 1] = d:float()
            elseif field == 7 then parts[#parts + 1] = d:double()
            elseif field == 8 then
                local sub = pb.decoder(d:bytes())
                local f = sub:next_tag()
                parts[#parts + 1] = 'sub' .. f .. '=' .. sub:varint()
            else d:skip(wt) end
        end
        decoded = table.concat(parts, ',')
        at_end = d:eof() and d:pos() == #msg + 1
        e:reset()
        reset_len = e:len()
    )");
    // 08 is field 1 as a varint. 150 is 128 + 22, giving 22 + 128 = 96, then 01.
    EXPECT_EQ(Hex("msg:sub(1, 3)"), "089601");  // the classic 150 example
    EXPECT_EQ(Eval<std::string>(*state, "decoded"), "150,testing,-5,99,-7,0.5,3.25,sub1=7");
    EXPECT_TRUE(Eval<bool>(*state, "at_end"));
    EXPECT_EQ(Eval<int>(*state, "msg_len"), Eval<int>(*state, "#msg"));
    EXPECT_EQ(Eval<int>(*state, "reset_len"), 0);
}

TEST_F(PbTest, MalformedInputRaisesLuaErrors) {
    struct Case {
        const char* expr;
        const char* message;
    };
    // The doubled backslashes reach Lua as decimal byte escapes: '\128' is a varint byte that
    // promises another one. Nine bytes of 255 fill 63 bits, so a tenth may add just one bit and
    // '\2' overflows. '\255\255\255\255\15' announces a length of 2^32 - 1, which must be refused
    // without wrapping around. '\11' is field 1 with wire type 3. In the last case the second
    // decoder starts at the first byte, so bytes() takes 18 as the length with three bytes left.
    for (Case c : {
             Case{"pb.decode_varint('\\128')", "truncated varint at position 1"},
             Case{"pb.decode_varint('')", "truncated varint at position 1"},
             Case{"pb.decode_varint(string.rep('\\255', 11))", "varint"},
             Case{"pb.decode_varint(string.rep('\\255', 9) .. '\\2')", "overflows 64 bits"},
             Case{"pb.decode_bytes('\\5ab')", "length-delimited field exceeds the data at position 1"},
             Case{"pb.decode_bytes('\\255\\255\\255\\255\\15x')", "exceeds the data"},
             Case{"pb.decode_fixed32('abc')", "truncated fixed32"},
             Case{"pb.decode_fixed64('abcdefg')", "truncated fixed64"},
             Case{"pb.decode_varint('\\1', 0)", "position"},
             Case{"pb.decode_varint('\\1', 3)", "out of range"},
             Case{"pb.decode_varint('\\1', 1.5)", "position"},
             Case{"pb.varint(1.5)", "integer expected"},
             Case{"pb.varint(2^64)", "out of 64-bit range"},
             Case{"pb.svarint(2^63)", "out of int64 range"},
             Case{"pb.fixed32(2^32)", "out of 32-bit range"},
             Case{"pb.varint('abc')", "number expected, got string"},
             Case{"pb.varint()", "number expected, got no value"},
             Case{"pb.tag(0, 0)", "field number"},
             Case{"pb.tag(1, 3)", "wire type"},
             Case{"pb.decoder('\\11'):next_tag()", "unsupported wire type at position 1"},
             Case{"pb.decoder('\\0'):next_tag()", "invalid field number"},
             Case{"pb.decoder('\\200'):varint()", "truncated varint"},
             Case{"pb.decoder(''):skip(3)", "cannot skip wire type 3"},
             Case{"pb.decoder('\\18\\9ab'):next_tag() and pb.decoder('\\18\\9ab'):bytes()", "exceeds"},
         }) {
        EXPECT_THAT(ErrorOf(c.expr), HasSubstr(c.message)) << c.expr;
    }
    // A failed read leaves the decoder where it was.
    state->DoString("d = pb.decoder('\\8\\128'); d:next_tag(); ok = pcall(d.varint, d); pos_after = d:pos()");
    EXPECT_FALSE(Eval<bool>(*state, "ok"));
    // The tag used byte 1, so position 2 is the start of the varint that could not be read.
    EXPECT_EQ(Eval<int>(*state, "pos_after"), 2);
    EXPECT_EQ(state->LuaGetTop(), 0);
}

TEST_F(PbTest, ErrorsNameTheCallingLine) {
    try {
        state->DoString("local x = 1\nlocal y = pb.decode_varint('\\128')\n", "@proto.lua");
        FAIL();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("proto.lua:2: pb: truncated varint"));
    }
}

}  // namespace
}  // namespace luatest
