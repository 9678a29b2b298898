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
//
// Repeated lines are folded before any sink sees them, so one line logged every frame cannot flood the log:
// the first time a message (same severity, same text after masking) is logged it goes out at once; the same
// message again within kRepeatWindowSeconds of that is held back and counted (a game's line and the same
// text of the runtime's are two messages, LogOrigin.h; a count keeps its line's origin). When the window has
// passed (checked at every message and at the end of every frame, FlushRepeats), a held-back count goes out
// as one entry: LogSink::WriteRepeated(severity, message, count), which by default writes the line
// RepeatedText(message, count) = "<message> (repeated <count> times in the last second)". A message that
// keeps coming thus gives one such line per second; once it stops, its last count goes out within a window.
// Messages are folded per message, not only when consecutive (two lines alternating every frame fold both).
#pragma once

#include <cstddef>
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
    // A message that was logged `repeats` more times in the last window than the sink was given (see the
    // folding above). A sink that shows the count itself (a panel) overrides this; the default writes
    // RepeatedText as an ordinary message.
    virtual void WriteRepeated(LogSeverity severity, std::string_view message, size_t repeats);
};

// How long repeats of one message are held back and counted, in seconds.
constexpr double kRepeatWindowSeconds = 1.0;
// "<message> (repeated <repeats> times in the last second)" ("1 time" for one).
std::string RepeatedText(std::string_view message, size_t repeats);

// "info|warning|error<TAB>message<LF>": the message escaped and capped as one line (LogText.h).
std::string LogFileLine(LogSeverity severity, std::string_view message);

// Writes LogFileLine lines to standard output (info) or standard error (warnings, errors): each line in one
// write of its own, after flushing stdio, so that lines stay whole and in order when both streams share a
// pipe.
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
    // Writes the held-back counts whose window has passed (all of them with `all`); the engine calls it at
    // the end of every frame, and with `all` when it is reset and when its run loop ends; the launcher
    // dispatcher too, before a game's destroy or release, so that a game's counts come before what follows.
    static void FlushRepeats(bool all = false);
    // Folding is on from start-up. Off, every message reaches the sinks as it is logged (the held-back counts
    // are dropped): the test fixtures that assert on single messages (tests/common/LogCapture.h) turn it off.
    static void SetFoldRepeats(bool on);
    // The clock of the folding in seconds (default: a monotonic clock); tests set their own, nullptr
    // restores.
    static void SetRepeatClockForTests(std::function<double()> clock);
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
