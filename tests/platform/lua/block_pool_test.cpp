#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/lua/BlockPool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

void Fill(void* block, size_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
}

bool Holds(const void* block, size_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<uint8_t>(seed + i)) return false;
    return true;
}

// Every way a block can change size (within its class, to another class, between the pool and the heap)
// keeps the bytes both sizes share, and the block stays aligned as Lua needs.
TEST(BlockPool, ResizeKeepsContentsAcrossClassesAndTheHeap) {
    constexpr size_t kMax = luab::BlockPool::kMaxBlock;
    struct Case {
        size_t from, to;
    };
    const Case cases[] = {{8, 12},          {8, 16},          {16, 17},  {200, 40}, {1, kMax},
                          {kMax, kMax + 1}, {kMax + 1, kMax}, {5000, 3}, {3, 5000}, {4000, 9000}};
    luab::BlockPool pool;
    for (const Case& c : cases) {
        void* block = pool.Resize(nullptr, 0, c.from);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.from;
        Fill(block, c.from, static_cast<uint8_t>(c.from));
        void* resized = pool.Resize(block, c.from, c.to);
        ASSERT_NE(resized, nullptr);
        EXPECT_TRUE(Holds(resized, std::min(c.from, c.to), static_cast<uint8_t>(c.from)))
            << c.from << " -> " << c.to;
        EXPECT_EQ(pool.Resize(resized, c.to, 0), nullptr);
    }
}

// Blocks alive at once never overlap, and a block given back is handed out again.
TEST(BlockPool, LiveBlocksAreDistinctAndFreedBlocksAreReused) {
    luab::BlockPool pool;
    std::vector<void*> live;
    for (size_t i = 0; i < 5000; ++i) {
        const size_t size = 1 + (i * 37) % luab::BlockPool::kMaxBlock;
        void* block = pool.Resize(nullptr, 0, size);
        ASSERT_NE(block, nullptr);
        Fill(block, size, static_cast<uint8_t>(i));
        live.push_back(block);
    }
    for (size_t i = 0; i < live.size(); ++i)
        ASSERT_TRUE(Holds(live[i], 1 + (i * 37) % luab::BlockPool::kMaxBlock, static_cast<uint8_t>(i))) << i;
    void* last = live.back();
    pool.Resize(last, 1 + ((live.size() - 1) * 37) % luab::BlockPool::kMaxBlock, 0);
    live.pop_back();
    EXPECT_EQ(pool.Resize(nullptr, 0, 1 + ((live.size()) * 37) % luab::BlockPool::kMaxBlock), last);
}

// A use after free of a pooled block still reports under AddressSanitizer: blocks on a free list and the
// uncarved rest of a chunk are poisoned, a block handed out is not.
TEST(BlockPool, FreeBlocksArePoisonedUnderAddressSanitizer) {
#if defined(__SANITIZE_ADDRESS__)
    luab::BlockPool pool;
    auto* block = static_cast<char*>(pool.Resize(nullptr, 0, 48));
    EXPECT_FALSE(__asan_region_is_poisoned(block, 48));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 48));
    pool.Resize(block, 48, 0);
    EXPECT_TRUE(__asan_address_is_poisoned(block));
    EXPECT_TRUE(__asan_address_is_poisoned(block + 47));
#else
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

}  // namespace
