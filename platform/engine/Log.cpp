#include "platform/engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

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

void ConsoleSink::Write(LogSeverity severity, std::string_view message) {
    std::FILE* out = severity == LogSeverity::Info ? stdout : stderr;
    std::string line = LogFileLine(severity, message);
    std::fwrite(line.data(), 1, line.size(), out);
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

struct SinkRegistry {
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, std::shared_ptr<LogSink>>> sinks{{0, std::make_shared<ConsoleSink>()}};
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
}

void Log::ResetToConsole() {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.sinks.clear();
    reg.sinks.emplace_back(0, std::make_shared<ConsoleSink>());
}

}  // namespace eng
