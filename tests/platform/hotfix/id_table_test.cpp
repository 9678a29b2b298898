#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/IdTable.h"

namespace hotfix::testing {
namespace {

using Value = std::shared_ptr<int>;

TEST(IdTable, IdsStartAtOneAndAreNotReusedAfterRemoval) {
    IdTable<Value> table;
    const int64_t a = table.Add(std::make_shared<int>(1));
    const int64_t b = table.Add(std::make_shared<int>(2));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    std::optional<Value> removed = table.Remove(a);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(**removed, 1);
    EXPECT_FALSE(table.Get(a).has_value()) << "a removed id finds nothing";
    EXPECT_FALSE(table.Remove(a).has_value());
    EXPECT_EQ(table.Add(std::make_shared<int>(3)), 3) << "ids are never reused";
    EXPECT_EQ(**table.Find(b), 2);
    EXPECT_EQ(table.Find(0), nullptr);
}

TEST(IdTable, PutKeepsAnEntryAlreadyUnderThatId) {
    IdTable<Value, Guarded> table;
    EXPECT_TRUE(table.Put(42, std::make_shared<int>(1)));
    EXPECT_FALSE(table.Put(42, std::make_shared<int>(2)));
    EXPECT_EQ(table.Visit(42, [](const Value* v) { return v != nullptr ? **v : -1; }), 1);
    EXPECT_EQ(table.Visit(7, [](const Value* v) { return v != nullptr ? **v : -1; }), -1);
}

TEST(IdTable, SweepDropsDeadEntriesOnlyOnceTheTableHasGrown) {
    IdTable<Value> table;
    auto dead = [](const Value& v) { return *v < 0; };
    for (int i = 0; i < 255; ++i) table.Add(std::make_shared<int>(-1));
    table.SweepIfGrown(dead);
    EXPECT_EQ(table.Size(), 255u) << "below the first threshold nothing is swept";
    table.Add(std::make_shared<int>(5));
    table.SweepIfGrown(dead);
    EXPECT_EQ(table.Size(), 1u);
    // The next sweep waits until the table has doubled from what survived (at least the first threshold).
    for (int i = 0; i < 200; ++i) table.Add(std::make_shared<int>(-1));
    table.SweepIfGrown(dead);
    EXPECT_EQ(table.Size(), 201u);
}

TEST(IdTable, EntriesOfADomainGoWithItsDisposalAndOthersStay) {
    IdTable<Value> table;
    auto first = std::make_unique<AppDomain>();
    auto second = std::make_unique<AppDomain>();
    auto owned = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owned;
    const int64_t a = table.Add(std::move(owned), first.get());
    const int64_t b = table.Add(std::make_shared<int>(2), second.get());
    const int64_t c = table.Add(std::make_shared<int>(3));
    table.Add(std::make_shared<int>(4), first.get());
    EXPECT_EQ(table.OwnerOf(a), first.get());
    EXPECT_EQ(table.CountOwnedBy(first.get()), 2u);

    first->Dispose();
    EXPECT_TRUE(watch.expired()) << "the owned value was destroyed with its domain";
    EXPECT_FALSE(table.Get(a).has_value());
    EXPECT_EQ(table.CountOwnedBy(first.get()), 0u);
    EXPECT_TRUE(table.Get(b).has_value());
    EXPECT_TRUE(table.Get(c).has_value());
    EXPECT_THROW(table.Add(std::make_shared<int>(5), first.get()), std::logic_error);

    second.reset();
    EXPECT_FALSE(table.Get(b).has_value());
    EXPECT_EQ(table.Size(), 1u);
}

TEST(IdTable, GuardedTableTakesAddsAndRemovalsFromSeveralThreads) {
    IdTable<Value, Guarded> table;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&table] {
            for (int i = 0; i < kEach; ++i) {
                const int64_t id = table.Add(std::make_shared<int>(i));
                ASSERT_EQ(**table.Get(id), i);
                if (i % 2 == 0) table.Remove(id);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(table.Size(), static_cast<size_t>(kThreads * kEach / 2));
}

}  // namespace
}  // namespace hotfix::testing
