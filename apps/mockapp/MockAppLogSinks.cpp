/*
 * Log sinks that number lines for a file, copy warnings and errors into the trace, filter them, or
 * hold lines for a wait. Sinks with a buffer or file guard it with a mutex, and those that treat
 * the main thread apart take the constructing thread for it. LogToTrace needs Flush calls on that
 * thread, or lines of other threads stay queued until its next warning or error.
 */
#include "MockAppLogSinks.h"

#include <cstdio>
#include <stdexcept>

#include "mockapp/MockAppTrace.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Time.h"

namespace mockapp {

using Kor::MockApp::MockAppTrace;

FramedFileSink::FramedFileSink(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
    if (!file_) throw std::runtime_error("cannot open the log file " + path);
}

FramedFileSink::~FramedFileSink() {
    std::fclose(file_);
}

void FramedFileSink::Write(eng::LogSeverity severity, std::string_view message) {
    // The frame of the main loop; lines of other threads get the frame the loop was last in.
    const long frame = std::this_thread::get_id() == mainThread_ ? eng::Time::frameCount() : gFrame.load();
    std::string line = std::to_string(frame) + "\t" + eng::LogFileLine(severity, message);
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void LogToTrace::Write(eng::LogSeverity severity, std::string_view message) {
    if (severity == eng::LogSeverity::Info) return;
    // Counted before the thread split, so errors() includes errors still waiting in pending_.
    if (severity == eng::LogSeverity::Error) errors_.fetch_add(1);
    if (std::this_thread::get_id() == mainThread_) {
        // Queued lines go first, so they stay ahead of this one in the trace.
        Flush();
        MockAppTrace::LogLine(std::string(eng::SeverityWord(severity)), std::string(message));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back(std::string(eng::SeverityWord(severity)), std::string(message));
}

void LogToTrace::Flush() {
    std::deque<std::pair<std::string, std::string>> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the queue in one short step, so LogLine runs without the lock and other
        // threads can keep logging.
        lines.swap(pending_);
    }
    for (auto& [severity, message] : lines) MockAppTrace::LogLine(severity, message);
}

void SeverityFilterSink::Write(eng::LogSeverity severity, std::string_view message) {
    if (severity != eng::LogSeverity::Info) inner_->Write(severity, message);
}

void LineWatch::Write(eng::LogSeverity, std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message);
    if (lines_.size() > kMaxLines) lines_.pop_front();
}

bool LineWatch::Consume(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].find(text) != std::string::npos) {
            // With lines A, B, C and a match in B, i is 1: two lines go and C stays for the next
            // call.
            lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return true;
        }
    }
    return false;
}

}  // namespace mockapp
