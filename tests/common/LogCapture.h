// The engine log of one test, captured: while a LogCapture lives, every log line goes to its capture sink
// only (the console sink and any other sink are removed); when it goes, the log is back to the console sink.
// Fixtures hold one as the member `log` and read it as they would the sink: log->Contains(...). Repeated
// messages are not folded while it lives, so a test sees every message it causes (the folding has tests of
// its own, tests/platform/engine/log_fold_test.cpp).
#pragma once

#include <memory>

#include "platform/engine/Log.h"

namespace kor_test {

class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<eng::CaptureSink>()) {
        eng::Log::ClearSinks();
        eng::Log::SetFoldRepeats(false);
        eng::Log::AddSink(sink_);
    }
    ~LogCapture() {
        eng::Log::SetFoldRepeats(true);
        eng::Log::ResetToConsole();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    eng::CaptureSink* operator->() const { return sink_.get(); }
    eng::CaptureSink& operator*() const { return *sink_; }
    const std::shared_ptr<eng::CaptureSink>& sink() const { return sink_; }

  private:
    std::shared_ptr<eng::CaptureSink> sink_;
};

}  // namespace kor_test
