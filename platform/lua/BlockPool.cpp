/*
 * Serves allocations of up to 256 bytes from 16-byte size classes and passes larger ones to
 * malloc, realloc and free. Resize is the single entry: it picks pool or heap from the sizes
 * alone, so the caller must give back the exact size a block last had. Take looks on the class's
 * free list first, then cuts from the newest chunk, then gets another chunk. Chunks outlive their
 * pool in a mutex-guarded cache shared by all pools.
 */
#include "platform/lua/BlockPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KOR_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KOR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KOR_POISON(p, n) ((void)(p), (void)(n))
#define KOR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace luab {

namespace {

// Chunks of closed states, kept for the next state: a state closed and the next one made would otherwise
// shrink the heap and grow it again through the system each time.
constexpr size_t kKeptChunks = 64;

struct ChunkCache {
    std::mutex mutex;
    std::vector<void*> chunks;
};

// Never destroyed: states closed from static destructors still return their chunks.
ChunkCache& Cache() {
    static auto* cache = [] {
        auto* made = new ChunkCache;
        made->chunks.reserve(kKeptChunks);  // a pool going away never allocates
        return made;
    }();
    return *cache;
}

// A cached chunk is handed out without looking at bytes, so every caller must ask for the same
// size, as Take does with kChunkBytes. The lock is dropped before malloc.
void* NewChunk(size_t bytes) {
    {
        ChunkCache& cache = Cache();
        std::lock_guard lock(cache.mutex);
        if (!cache.chunks.empty()) {
            void* chunk = cache.chunks.back();
            cache.chunks.pop_back();
            return chunk;
        }
    }
    return std::malloc(bytes);
}

}  // namespace

BlockPool::~BlockPool() {
    ChunkCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    for (void* chunk : chunks_) {
        if (cache.chunks.size() < kKeptChunks) {
            cache.chunks.push_back(chunk);  // stays poisoned until a pool carves it again
        } else {
            KOR_UNPOISON(chunk, kChunkBytes);
            std::free(chunk);
        }
    }
}

void* BlockPool::Take(size_t cls) {
    const size_t bytes = (cls + 1) * kGrain;
    if (FreeBlock* block = free_[cls]) {
        // Unpoison comes first because the next link is stored inside the free block itself.
        KOR_UNPOISON(block, bytes);
        free_[cls] = block->next;
        return block;
    }
    // What is left of the old chunk is abandoned, at most 240 bytes: a 256-byte request with 240
    // left starts a new chunk.
    if (static_cast<size_t>(end_ - cursor_) < bytes) {
        void* chunk = NewChunk(kChunkBytes);
        if (!chunk) return nullptr;
        chunks_.push_back(chunk);
        cursor_ = static_cast<char*>(chunk);
        end_ = cursor_ + kChunkBytes;
        KOR_POISON(cursor_, kChunkBytes);
    }
    void* block = cursor_;
    cursor_ += bytes;
    KOR_UNPOISON(block, bytes);
    return block;
}

void BlockPool::Give(void* block, size_t cls) {
    auto* free = static_cast<FreeBlock*>(block);
    free->next = free_[cls];
    free_[cls] = free;
    KOR_POISON(block, (cls + 1) * kGrain);
}

void BlockPool::Release(void* block, size_t size) {
    if (size <= kMaxBlock)
        Give(block, ClassOf(size));
    else
        std::free(block);
}

void* BlockPool::Resize(void* block, size_t oldSize, size_t size) {
    if (!block) oldSize = 0;
    if (size == 0) {
        if (block) Release(block, oldSize);
        return nullptr;
    }
    if (block && oldSize > kMaxBlock && size > kMaxBlock) return std::realloc(block, size);
    // Same class means the block already has room: 17 and 32 bytes are both class 1, a 32-byte
    // block.
    if (block && oldSize <= kMaxBlock && size <= kMaxBlock && ClassOf(oldSize) == ClassOf(size)) return block;
    void* moved = size <= kMaxBlock ? Take(ClassOf(size)) : std::malloc(size);
    if (!moved) return nullptr;
    if (block) {
        std::memcpy(moved, block, std::min(oldSize, size));
        Release(block, oldSize);
    }
    return moved;
}

}  // namespace luab
