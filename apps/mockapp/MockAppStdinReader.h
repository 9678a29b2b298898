// The interactive mock host's input: lines typed on standard input.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace mockapp {

// Lines typed on standard input, read by a thread of their own and taken by the frame loop.
class StdinReader {
  public:
    void Start();
    // A line, or none; eof is set once input ended and every line was taken.
    std::optional<std::string> Take(bool& eof);

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool eof_ = false;
};

}  // namespace mockapp
