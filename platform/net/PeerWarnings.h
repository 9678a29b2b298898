// PeerWarnings: the warnings about what one peer sent, at most one line of each kind a second.
//
// A peer that repeats a bad message a hundred thousand times would otherwise write as many lines. The first
// warning of a kind is logged; later ones of the kind within a second of the last line are only counted, and
// the next line of that kind says how many were held back. Flush() logs what is still held back (the peer
// has gone). Kinds are short fixed names chosen by the code ("missing object", "ready again"), so their
// number is bounded by the code, not by the peer. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace net {

class PeerWarnings {
  public:
    // Seconds between two lines of one kind.
    static constexpr double kIntervalSeconds = 1.0;

    // Logs `text` as a warning unless one of `kind` was logged less than a second before `now` (seconds of
    // a steady clock); the clock's present time when `now` is omitted.
    void Warn(std::string_view kind, const std::string& text, double now);
    void Warn(std::string_view kind, const std::string& text);
    // Logs one line per kind with warnings held back since its last line, naming `who`, and forgets them.
    void Flush(const std::string& who);

    // Warnings of the kind not written since its last line.
    uint64_t held(std::string_view kind) const;

    static double Now();

  private:
    struct Kind {
        double lastLine = 0;
        bool logged = false;
        uint64_t held = 0;
    };
    std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace net
