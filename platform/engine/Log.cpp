#include "platform/engine/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "platform/engine/LogOrigin.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Redact.h"

namespace eng {

std::string_view SeverityWord(LogSeverity severity) {
    switch (severity) {
        case LogSeverity::Info:
            return "info";
        case LogSeverity::Warning:
            return "warning";
        case LogSeverity::Error:
            return "error";
    }
    return "info";
}

std::string LogFileLine(LogSeverity severity, std::string_view message) {
    std::string line;
    line.reserve(std::min(message.size(), kMaxLoggedBytes) + 32);
    line.append(SeverityWord(severity)).append("\t");
    AppendLogLineText(line, message);
    line.append("\n");
    return line;
}

void LogSink::WriteRepeated(LogSeverity severity, std::string_view message, size_t repeats) {
    Write(severity, RepeatedText(message, repeats));
}

std::string RepeatedText(std::string_view message, size_t repeats) {
    std::string text(message);
    text.append(" (repeated ").append(std::to_string(repeats)).append(repeats == 1 ? " time" : " times");
    text.append(" in the last second)");
    return text;
}

void ConsoleSink::Write(LogSeverity severity, std::string_view message) {
    const std::string line = LogFileLine(severity, message);
    // Standard output and standard error often share one pipe (2>&1): each line goes out whole, in one
    // write of its own, after whatever the program wrote through stdio before it, so that the lines of the
    // two streams never tear each other and keep their order.
    static std::mutex console;
    std::lock_guard lock(console);
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = severity == LogSeverity::Info ? STDOUT_FILENO : STDERR_FILENO;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed or full console loses the line, as stdio would
        done += static_cast<size_t>(n);
    }
}

FileSink::FileSink(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {
    if (!file_) throw std::runtime_error("cannot open log file " + path);
}

FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::Write(LogSeverity severity, std::string_view message) {
    std::string line = LogFileLine(severity, message);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void CaptureSink::Write(LogSeverity severity, std::string_view message) {
    std::lock_guard lock(mutex_);
    entries_.push_back({severity, std::string(message)});
}

std::vector<CaptureSink::Entry> CaptureSink::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool CaptureSink::Contains(std::string_view text) const {
    return Count(text) > 0;
}

bool CaptureSink::Contains(LogSeverity severity, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.severity == severity && e.message.find(text) != std::string::npos) return true;
    return false;
}

size_t CaptureSink::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_)
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

void CaptureSink::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

namespace {

// The messages seen in the current windows, by severity and text.
class RepeatFolder {
  public:
    // Messages tracked at once; a message beyond them is written without folding.
    static constexpr size_t kMaxTracked = 512;

    // True when the message is to be written now; otherwise it was counted.
    bool Admit(LogSeverity severity, std::string_view message, double now) {
        // A game's line and the same text of the runtime's are two messages (LogOrigin.h).
        const bool fromGame = LogFromGame();
        key_.assign(1, static_cast<char>('0' + static_cast<int>(severity)));
        key_.push_back(fromGame ? 'g' : 'r');
        key_.append(message);
        auto it = seen_.find(key_);
        if (it != seen_.end()) {
            ++it->second.repeats;
            return false;
        }
        if (seen_.size() < kMaxTracked) {
            seen_.emplace(key_, Seen{severity, fromGame, now, 0, ++seq_});
            nextDue_ = std::min(nextDue_, now + kRepeatWindowSeconds);
        }
        return true;
    }

    // Calls emit(severity, fromGame, message, repeats) for each window that has passed (or every window) with
    // a count, and forgets the messages whose window passed without one.
    template <class Emit>
    void Flush(double now, bool all, Emit&& emit) {
        if (!all && now < nextDue_) return;
        nextDue_ = kNever;
        due_.clear();
        for (auto it = seen_.begin(); it != seen_.end();) {
            Seen& s = it->second;
            if (!all && now - s.windowStart < kRepeatWindowSeconds) {
                nextDue_ = std::min(nextDue_, s.windowStart + kRepeatWindowSeconds);
                ++it;
            } else if (s.repeats == 0) {
                it = seen_.erase(it);
            } else {
                due_.push_back(&*it);
                ++it;
            }
        }
        // In the order the messages first came, whatever the table's order.
        std::sort(due_.begin(), due_.end(),
                  [](const auto* a, const auto* b) { return a->second.seq < b->second.seq; });
        for (auto* entry : due_)
            emit(entry->second.severity, entry->second.fromGame, std::string_view(entry->first).substr(2),
                 entry->second.repeats);
        for (auto* entry : due_) {
            if (all) {
                seen_.erase(entry->first);
                continue;
            }
            // Still repeating: the next window folds from its start.
            entry->second.windowStart = now;
            entry->second.repeats = 0;
            nextDue_ = std::min(nextDue_, now + kRepeatWindowSeconds);
        }
        due_.clear();
    }

    void Forget() {
        seen_.clear();
        due_.clear();
        nextDue_ = kNever;
    }

  private:
    static constexpr double kNever = 1e300;
    struct Seen {
        LogSeverity severity;
        bool fromGame;
        double windowStart;
        size_t repeats;
        uint64_t seq;  // order of first arrival
    };
    std::unordered_map<std::string, Seen> seen_;
    std::vector<std::pair<const std::string, Seen>*> due_;
    uint64_t seq_ = 0;
    std::string key_;
    double nextDue_ = kNever;
};

double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SinkRegistry {
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, std::shared_ptr<LogSink>>> sinks{{0, std::make_shared<ConsoleSink>()}};
    RepeatFolder folder;
    std::function<double()> clock;
    bool fold = true;
    double Now() const { return clock ? clock() : MonotonicSeconds(); }
    // Gives the held-back counts that are due to every sink (the mutex held).
    void FlushDue(double now, bool all) {
        folder.Flush(now, all,
                     [this](LogSeverity severity, bool fromGame, std::string_view message, size_t repeats) {
                         auto write = [&] {
                             for (auto& [id, sink] : sinks) {
                                 try {
                                     sink->WriteRepeated(severity, message, repeats);
                                 } catch (...) {
                                 }
                             }
                         };
                         // The count of a game's line is the game's too.
                         if (fromGame) {
                             GameLogScope scope;
                             write();
                         } else {
                             write();
                         }
                     });
    }
};

// Never destroyed, so that code running in static destructors (a runtime torn down at exit, a game's last
// words) logs into live sinks instead of freed ones. The sinks it holds live as long; a file sink flushes
// every line, so nothing is lost when the process ends without closing it.
SinkRegistry& Registry() {
    static SinkRegistry* registry = new SinkRegistry;
    return *registry;
}

}  // namespace

void Log::Write(LogSeverity severity, std::string_view message) {
    // Registered secrets never reach a sink, whichever sink it is.
    std::string masked;
    if (MaskSecretsTo(message, masked)) message = masked;
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    const double now = reg.Now();
    // Counts of earlier windows go out before what comes after them.
    if (reg.fold) {
        reg.FlushDue(now, false);
        if (!reg.folder.Admit(severity, message, now)) return;
    }
    for (auto& [id, sink] : reg.sinks) {
        try {
            sink->Write(severity, message);
        } catch (...) {
            // A failing sink must not take the message's other sinks or the caller down with it.
        }
    }
}

int Log::AddSink(std::shared_ptr<LogSink> sink) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    int id = reg.nextId++;
    reg.sinks.emplace_back(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.sinks, [id](const auto& entry) { return entry.first == id; });
}

void Log::ClearSinks() {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.sinks.clear();
    reg.folder.Forget();
}

void Log::FlushRepeats(bool all) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.FlushDue(reg.Now(), all);
}

void Log::SetFoldRepeats(bool on) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.fold = on;
    reg.folder.Forget();
}

void Log::SetRepeatClockForTests(std::function<double()> clock) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.clock = std::move(clock);
}

void Log::ResetToConsole() {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.sinks.clear();
    reg.folder.Forget();
    reg.sinks.emplace_back(0, std::make_shared<ConsoleSink>());
}

}  // namespace eng
