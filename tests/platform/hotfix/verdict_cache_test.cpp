// The verdicts kept by the bytes they were made from: equal bytes are not checked again, bytes that differ
// anywhere are, the oldest entry goes beyond the capacity, and a check that throws keeps nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hotfix/VerdictCache.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A check that counts its runs and judges by the first byte.
struct CountingCheck {
    int runs = 0;
    hotfix::VerdictCache::Verdict operator()(const Bytes& b) {
        ++runs;
        return b.front() == 'x' ? hotfix::VerdictCache::Verdict{"refused " + std::to_string(b.size())}
                                : hotfix::VerdictCache::Verdict{};
    }
};

TEST(VerdictCacheTest, EqualBytesAreCheckedOnceAndDifferentBytesAgain) {
    const Bytes good = {'a', 'b', 'c', 'd'};
    const Bytes bad = {'x', 'b', 'c', 'd'};       // same length, first byte differs
    const Bytes lastByte = {'a', 'b', 'c', 'e'};  // same length, last byte differs
    const Bytes longer = {'a', 'b', 'c', 'd', 'e'};
    const struct {
        const char* name;
        const Bytes& bytes;
        bool refused;
        int runsAfter;  // runs of the check so far
    } steps[] = {
        {"first", good, false, 1},
        {"same bytes", good, false, 1},
        {"other first byte", bad, true, 2},
        {"refusal kept", bad, true, 2},
        {"other last byte", lastByte, false, 3},
        {"longer", longer, false, 4},
        {"first again", good, false, 4},
    };
    hotfix::VerdictCache cache(8);
    CountingCheck check;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const auto verdict = cache.Of(s.bytes, [&] { return check(s.bytes); });
        EXPECT_EQ(!verdict.empty(), s.refused);
        EXPECT_EQ(check.runs, s.runsAfter);
    }
    EXPECT_EQ(cache.Of(bad, [] { return hotfix::VerdictCache::Verdict{}; }),
              hotfix::VerdictCache::Verdict{"refused 4"});
}

TEST(VerdictCacheTest, TheOldestGoesBeyondTheCapacityAndAThrowingCheckKeepsNothing) {
    hotfix::VerdictCache cache(2);
    CountingCheck check;
    const Bytes one = {'1'}, two = {'2'}, three = {'3'};
    for (const Bytes* b : {&one, &two, &three}) cache.Of(*b, [&] { return check(*b); });
    EXPECT_EQ(check.runs, 3);
    cache.Of(three, [&] { return check(three); });
    cache.Of(two, [&] { return check(two); });
    EXPECT_EQ(check.runs, 3);
    cache.Of(one, [&] { return check(one); });  // the oldest went
    EXPECT_EQ(check.runs, 4);

    const Bytes thrown = {'t'};
    EXPECT_THROW(cache.Of(thrown, []() -> hotfix::VerdictCache::Verdict { throw std::runtime_error("no"); }),
                 std::runtime_error);
    cache.Of(thrown, [&] { return check(thrown); });
    EXPECT_EQ(check.runs, 5);
}

}  // namespace
