// The log sinks of a mock host run: the log file with frames (--log-frames), the log's warnings and errors
// in the trace (and their count, for --fail-on-error), the console under --summary, and the lines wait-log
// looks through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/engine/Log.h"

namespace mockapp {

// The frame the main loop is in, for sinks that may run on other threads; the loop sets it every frame.
inline std::atomic<long> gFrame{0};

// The log file with the frame before each line: frame, tab, then the line as FileSink writes it.
class FramedFileSink final : public eng::LogSink {
  public:
    explicit FramedFileSink(const std::string& path);
    ~FramedFileSink() override;
    FramedFileSink(const FramedFileSink&) = delete;
    FramedFileSink& operator=(const FramedFileSink&) = delete;
    void Write(eng::LogSeverity severity, std::string_view message) override;

  private:
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::FILE* file_;
    std::mutex mutex_;
};

// Warnings and errors of the log as trace records, and a count of the errors for --fail-on-error. Lines of
// other threads are handed to the main thread (the trace is main-thread only) and written there.
class LogToTrace final : public eng::LogSink {
  public:
    void Write(eng::LogSeverity severity, std::string_view message) override;
    // Writes what other threads logged; main thread.
    void Flush();
    int errors() const { return errors_.load(); }

  private:
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<int> errors_{0};
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::string>> pending_;
};

// Passes on warnings and errors only.
class SeverityFilterSink final : public eng::LogSink {
  public:
    explicit SeverityFilterSink(std::shared_ptr<eng::LogSink> inner) : inner_(std::move(inner)) {}
    void Write(eng::LogSeverity severity, std::string_view message) override;

  private:
    std::shared_ptr<eng::LogSink> inner_;
};

// Keeps the lines written since the last match, for wait-log (bounded: the oldest lines are dropped).
class LineWatch final : public eng::LogSink {
  public:
    static constexpr size_t kMaxLines = 200000;
    void Write(eng::LogSeverity, std::string_view message) override;
    // True when a kept line contains text; that line and the ones before it are dropped.
    bool Consume(const std::string& text);

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

}  // namespace mockapp
