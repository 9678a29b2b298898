// Random bytes and UUIDs: they come from the source in use, and a failing source is an error, never a
// quieter generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>

#include "platform/engine/RandomBytes.h"
#include "platform/engine/Uuid.h"

namespace {

// Puts a source in place for one test and the system's back afterwards.
class SourceScope {
  public:
    // SetRandomSourceForTests hands back the source it replaced, so one call both installs the new
    // one and saves the old. Copying is deleted because a second destructor would put before_ back
    // at the wrong moment.
    explicit SourceScope(eng::RandomSource source) : before_(eng::SetRandomSourceForTests(source)) {}
    ~SourceScope() { eng::SetRandomSourceForTests(before_); }
    SourceScope(const SourceScope&) = delete;
    SourceScope& operator=(const SourceScope&) = delete;

  private:
    eng::RandomSource before_;
};

// Leaves the buffer untouched and reports failure, so a caller that ignored the result would
// return its zeroed or stale bytes as if they were random.
bool Failing(std::span<unsigned char>) {
    return false;
}
bool AllOnes(std::span<unsigned char> out) {
    std::fill(out.begin(), out.end(), 0xff);
    return true;
}
bool AllZeros(std::span<unsigned char> out) {
    std::fill(out.begin(), out.end(), 0x00);
    return true;
}

TEST(RandomBytes, AFailingSourceThrowsFromEveryCaller) {
    SourceScope scope(&Failing);
    std::array<unsigned char, 16> bytes{};
    EXPECT_THROW(eng::FillRandomBytes(bytes), eng::RandomSourceError);
    EXPECT_THROW(eng::RandomHex(8), eng::RandomSourceError);
    EXPECT_THROW(eng::NewUuid(), eng::RandomSourceError);
    EXPECT_THROW(eng::NewUuidHex(), eng::RandomSourceError);
}

TEST(RandomBytes, TheBytesAreTheSourcesAsHex) {
    SourceScope scope(&AllOnes);
    // Two lowercase digits per byte: three bytes of 0xff give six characters.
    EXPECT_EQ(eng::RandomHex(3), "ffffff");
    EXPECT_EQ(eng::RandomHex(0), "");
}

TEST(RandomBytes, TheSystemSourceGivesFreshBytes) {
    // Sixteen bytes are 128 bits, so two equal draws from a working source are not a practical
    // possibility.
    const std::string a = eng::RandomHex(16), b = eng::RandomHex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

TEST(Uuid, SetsVersionFourAndVariantOneOverTheSourcesBytes) {
    {
        SourceScope scope(&AllOnes);
        // Byte 6 keeps its low four bits under a 4 (0xff becomes 0x4f) and byte 8 its low six bits
        // under binary 10 (0xff becomes 0xbf).
        EXPECT_EQ(eng::NewUuid(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
        EXPECT_EQ(eng::NewUuidHex(), "ffffffffffff4fffbfffffffffffffff");
    }
    SourceScope scope(&AllZeros);
    // The same two bytes starting from zero become 0x40 and 0x80, which shows that the fixed bits
    // are set as well as cleared.
    EXPECT_EQ(eng::NewUuid(), "00000000-0000-4000-8000-000000000000");
}

TEST(Uuid, FreshOnesDifferAndHaveTheTextForm) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string a = eng::NewUuid(), b = eng::NewUuid();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
}

}  // namespace
