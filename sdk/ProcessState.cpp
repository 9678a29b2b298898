/*
 * Keeps reset functions in a rank-sorted list and runs them front to back; the list is built on
 * first use, so registration during static initialisation finds it ready.
 */
#include "sdk/ProcessState.h"

#include <algorithm>
#include <vector>

namespace Kor::KorMGSDK {

namespace {

struct Entry {
    int rank;
    std::function<void()> reset;
};

std::vector<Entry>& Entries() {
    static auto* entries = new std::vector<Entry>;  // lives until process exit
    return *entries;
}

}  // namespace

bool ProcessState::AddReset(int rank, std::function<void()> reset) {
    std::vector<Entry>& entries = Entries();
    // Finds the place after equal ranks: adding 10 to 0, 10, 20 inserts at index 2.
    auto at = std::upper_bound(entries.begin(), entries.end(), rank,
                               [](int r, const Entry& e) { return r < e.rank; });
    entries.insert(at, Entry{rank, std::move(reset)});
    return true;
}

void ProcessState::ResetAll() {
    for (const Entry& entry : Entries()) entry.reset();
}

}  // namespace Kor::KorMGSDK
