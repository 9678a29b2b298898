// The engine log: three severities and pluggable sinks.
//
// Sinks are called in registration order on the thread that logs; the sink list is guarded, so worker threads
// may log too (the socket client does). A sink that throws is skipped for that message. At start-up the only
// sink is a console sink.
//
// Every message is masked before any sink sees it: registered secrets (platform/engine/Redact.h) never reach
// a sink in the clear. Line-oriented sinks (console, file) write each message as exactly one line, escaped
// and capped as LogText.h says; the capture sink keeps messages as they were logged (after masking).
//
// The sink registry is never destroyed: logging from a static destructor, after main has returned, still
// reaches the registered sinks, which the registry keeps alive.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogSeverity { Info, Warning, Error };

// The word used for a severity in log files: "info", "warning", "error".
std::string_view SeverityWord(LogSeverity severity);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Write(LogSeverity severity, std::string_view message) = 0;
};

// "info|warning|error<TAB>message<LF>": the message escaped and capped as one line (LogText.h).
std::string LogFileLine(LogSeverity severity, std::string_view message);

// Writes LogFileLine lines to standard output (info) or standard error (warnings, errors).
class ConsoleSink final : public LogSink {
  public:
    void Write(LogSeverity severity, std::string_view message) override;
};

// Appends one LogFileLine per message to a file. Flushed after every line so that a crash loses nothing.
class FileSink final : public LogSink {
  public:
    explicit FileSink(const std::string& path);  // throws std::runtime_error when the file cannot be opened
    ~FileSink() override;
    void Write(LogSeverity severity, std::string_view message) override;

  private:
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
};

// Keeps every message in memory; for tests.
class CaptureSink final : public LogSink {
  public:
    struct Entry {
        LogSeverity severity;
        std::string message;
    };
    void Write(LogSeverity severity, std::string_view message) override;
    std::vector<Entry> Entries() const;
    // True when some message of the severity contains the text.
    bool Contains(std::string_view text) const;
    bool Contains(LogSeverity severity, std::string_view text) const;
    size_t Count(std::string_view text) const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Drops everything; for benchmarks.
class NullSink final : public LogSink {
  public:
    void Write(LogSeverity, std::string_view) override {}
};

class Log {
  public:
    static void Info(std::string_view message) { Write(LogSeverity::Info, message); }
    static void Warning(std::string_view message) { Write(LogSeverity::Warning, message); }
    static void Error(std::string_view message) { Write(LogSeverity::Error, message); }
    static void Write(LogSeverity severity, std::string_view message);

    // Adds a sink; the returned id removes it again.
    static int AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(int id);
    // Removes every sink, the console sink included.
    static void ClearSinks();
    // Restores the start-up state: only the console sink.
    static void ResetToConsole();
};

// Adds a sink for the lifetime of the guard (tests: capture the log of one case).
class ScopedLogSink {
  public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink) : id_(Log::AddSink(std::move(sink))) {}
    ~ScopedLogSink() { Log::RemoveSink(id_); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

  private:
    int id_;
};

}  // namespace eng
