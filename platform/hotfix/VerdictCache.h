// VerdictCache: the verdicts of a check that depends on an assembly's bytes alone, kept for the last few
// distinct assemblies, so that a game loaded again is not read and verified again. An entry is reused only
// for bytes equal to the ones it was made from, compared in full (never by a hash): bytes that differ in
// one place are checked anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace hotfix {

class VerdictCache {
  public:
    using Verdict = std::vector<std::string>;

    explicit VerdictCache(size_t capacity) : capacity_(capacity) {}

    // The verdict of `check` on `bytes`: the one kept for equal bytes, or check()'s, then kept (the oldest
    // entry goes beyond the capacity). A check that throws keeps nothing.
    Verdict Of(std::span<const uint8_t> bytes, const std::function<Verdict()>& check);

    void Clear();

  private:
    struct Entry {
        std::vector<uint8_t> bytes;
        Verdict verdict;
    };
    const size_t capacity_;
    std::mutex mutex_;
    std::deque<Entry> entries_;  // newest first
};

}  // namespace hotfix
