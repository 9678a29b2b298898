// mockapp --summary: counts what crossed the host boundary and prints the table at the end of the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "mockapp/MockAppTrace.h"

namespace mockapp {

// Counts what crossed the host boundary, for --summary. States are kept masked and printed escaped as the log
// writes them (a game's state cannot break the table or drive the terminal). An answer that cannot be read is
// counted with the commands, as a failed answer of "(unreadable)".
class Summary {
  public:
    void Add(const Kor::MockApp::TraceRecord& r);
    void Print(std::FILE* out, long frames) const;

  private:
    int64_t records_ = 0;
    std::map<std::string, int> commands_, events_, eventAnswers_;
    std::map<std::string, std::pair<int, int>> answers_;
};

}  // namespace mockapp
