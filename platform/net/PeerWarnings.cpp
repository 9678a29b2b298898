/*
 * Limits log lines with one record per kind: a warning either prints and restarts its kind's
 * interval, or raises a held count that the next printed line or Flush reports and zeroes.
 */
#include "platform/net/PeerWarnings.h"

#include <chrono>

#include "platform/engine/Log.h"

namespace net {

double PeerWarnings::Now() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void PeerWarnings::Warn(std::string_view kind, const std::string& text) {
    Warn(kind, text, Now());
}

void PeerWarnings::Warn(std::string_view kind, const std::string& text, double now) {
    Kind& k = kinds_[std::string(kind)];
    // The flag lets a kind's first warning through whatever the clock reads. After a line at 10.0,
    // one at 10.9 is held and one at 11.0 prints.
    if (k.logged && now - k.lastLine < kIntervalSeconds) {
        ++k.held;
        return;
    }
    if (k.held > 0)
        eng::Log::Warning(text + " (" + std::to_string(k.held) +
                          " more like it held back since the last line)");
    else
        eng::Log::Warning(text);
    k.logged = true;
    k.lastLine = now;
    k.held = 0;
}

void PeerWarnings::Flush(const std::string& who) {
    for (auto& [kind, k] : kinds_) {
        if (k.held == 0) continue;
        std::string line = std::to_string(k.held);
        line += " more warnings \"";
        line += kind;
        line += "\" about ";
        line += who;
        line += " held back since the last line";
        eng::Log::Warning(line);
        // Only the count is reset: lastLine stays, so the kind still waits out its interval.
        k.held = 0;
    }
}

uint64_t PeerWarnings::held(std::string_view kind) const {
    auto it = kinds_.find(std::string(kind));
    return it == kinds_.end() ? 0 : it->second.held;
}

}  // namespace net
