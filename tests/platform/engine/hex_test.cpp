// Hex text of bytes: the encoding's digits, decoding of either case, and what decoding refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Hex.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Hex, EncodesTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(eng::HexEncode(Bytes{}), "");
    EXPECT_EQ(eng::HexEncode(Bytes{0x00, 0x0f, 0xa5, 0xff, 0x10}), "000fa5ff10");
    EXPECT_EQ(eng::HexEncode(std::string_view("\x01\xfe", 2)), "01fe");
}

TEST(Hex, EveryByteComesBackFromItsText) {
    Bytes all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<unsigned char>(b));
    const std::string text = eng::HexEncode(all);
    ASSERT_EQ(text.size(), 512u);
    EXPECT_EQ(eng::HexDecode(text), all);
}

TEST(Hex, DecodesEitherCaseAndRefusesWhatIsNotHex) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    // The optional keeps two results apart: empty text decodes to an empty byte list, while
    // refused text gives nullopt. One bad character refuses the whole text, so "0g" doesn't yield
    // a partial result, and a space or a sign isn't skipped.
    const Case cases[] = {
        {"", Bytes{}},         {"0A0b", Bytes{0x0a, 0x0b}}, {"FFff", Bytes{0xff, 0xff}},
        {"abc", std::nullopt},  // odd count
        {"0g", std::nullopt},  {"0 ", std::nullopt},        {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(eng::HexDecode(c.text), c.bytes) << '"' << c.text << '"';
}

}  // namespace
