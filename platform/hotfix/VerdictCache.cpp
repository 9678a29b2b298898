/*
 * Scans stored byte copies under the lock; a miss runs the check, then relocks to store its
 * verdict.
 */
#include "platform/hotfix/VerdictCache.h"

#include <algorithm>

namespace hotfix {

VerdictCache::Verdict VerdictCache::Of(std::span<const uint8_t> bytes,
                                       const std::function<Verdict()>& check) {
    {
        const std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (std::ranges::equal(e.bytes, bytes)) return e.verdict;
    }
    Verdict verdict = check();  // unlocked: a check may load code, which may check again
    const std::lock_guard lock(mutex_);
    if (capacity_ == 0) return verdict;
    entries_.push_front(Entry{{bytes.begin(), bytes.end()}, verdict});
    // A hit reorders nothing, so with capacity 2, storing A, B, C drops A even if just reused.
    if (entries_.size() > capacity_) entries_.pop_back();
    return verdict;
}

void VerdictCache::Clear() {
    const std::lock_guard lock(mutex_);
    // A check still running in Of stores its verdict after this.
    entries_.clear();
}

}  // namespace hotfix
