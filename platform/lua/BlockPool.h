// BlockPool: the small blocks of one Lua state, carved from large chunks and kept on free lists by size.
//
// A state makes and drops tens of thousands of small objects (strings, tables, closures) while it is built
// and again when it is closed; the process heap spends more on them than the state's own work does. A pool
// belongs to one state (one thread at a time) and lives until the state is closed: a block dropped goes back
// to its list, and the chunks go back to the heap when the pool does. Larger blocks go to the heap directly.
// Under AddressSanitizer a block on a free list is poisoned, so a use after free still reports.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace luab {

class BlockPool {
  public:
    // Blocks up to this size come from the pool.
    static constexpr size_t kMaxBlock = 256;

    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // What lua_Alloc does, for a block of oldSize bytes (0 for none): size 0 frees and gives nullptr;
    // otherwise the block of size bytes holding the old contents, or nullptr when the heap is out (the old
    // block then stays as it was).
    void* Resize(void* block, size_t oldSize, size_t size);

  private:
    static constexpr size_t kGrain = 16;
    static constexpr size_t kClasses = kMaxBlock / kGrain;
    static constexpr size_t kChunkBytes = size_t{32} << 10;
    static size_t ClassOf(size_t size) { return (size - 1) / kGrain; }

    void* Take(size_t cls);
    void Give(void* block, size_t cls);
    void Release(void* block, size_t size);

    struct FreeBlock {
        FreeBlock* next;
    };
    std::array<FreeBlock*, kClasses> free_{};
    std::vector<void*> chunks_;
    char* cursor_ = nullptr;  // the unused rest of the newest chunk
    char* end_ = nullptr;
};

}  // namespace luab
