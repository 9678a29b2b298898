/*
 * Reloads the loaded game when files in its folder change. Tick drives it once a frame: it drains
 * inotify, looks for a folder that vanished, then moves a state machine from Idle through Building
 * (C# only) and Destroying to Loading and back. The reload is done with button presses, and its
 * outcome returns by two side channels: OnRecord sees the load event and its answer in the trace,
 * and LogWatch catches the first error line. Start has to succeed first, as Tick does nothing
 * without the descriptor.
 */
#include "mockapp/web/GameWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/engine/Log.h"
#include "platform/engine/Time.h"

namespace Kor::MockApp::Web {

namespace {

// IN_MODIFY is there beside IN_CLOSE_WRITE so that a long write keeps pushing the quiet time
// forward.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                           IN_DELETE_SELF | IN_MOVE_SELF;
constexpr const char* kPrefix = "mockapp --watch: ";

// The compiler's first error line ("main.cs(12,5): error CS1525: ..."), else what korgame said last.
std::string BuildError(const std::string& output) {
    std::string last;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Without a final newline end is npos, and npos + 1 would wrap to 0 and scan the text
        // again without end.
        start = end == std::string::npos ? output.size() : end + 1;
        if (line.empty()) continue;
        if (line.find(": error ") != std::string::npos) return line;
        last = line;
    }
    return last.empty() ? "korgame build failed" : last;
}

// What a C# game's build writes into its folder: not an edit of the game.
bool BuildOutput(const std::string& name) {
    // The size test comes first because the subtraction would wrap on a shorter name. "main.bytes"
    // has 10 characters and is compared from position 4.
    return name.size() > 6 && name.compare(name.size() - 6, 6, ".bytes") == 0;
}

bool EditorFile(const std::string& name) {
    auto endsWith = [&](const char* tail) {
        std::string t(tail);
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    // An event without an entry name concerns the watched folder itself, not a file in it, so an
    // empty name is skipped too.
    return name.empty() || name[0] == '.' || name[0] == '#' || endsWith("~") || endsWith(".swp") ||
           endsWith(".swx") || endsWith(".tmp") || name == "4913";
}

}  // namespace

// The first error line logged while armed; lines may come from any thread.
struct GameWatch::LogWatch final : eng::LogSink {
    void Write(eng::LogSeverity severity, std::string_view message) override {
        if (severity != eng::LogSeverity::Error) return;
        std::lock_guard<std::mutex> lock(mutex);
        // Later errors are dropped until the next Arm, and the text is cut at 2000 characters,
        // which bounds what a report can quote.
        if (armed && first.empty()) first = std::string(message.substr(0, 2000));
    }
    void Arm() {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
        first.clear();
    }
    // An empty result means that no error was logged since Arm.
    std::string Disarm() {
        std::lock_guard<std::mutex> lock(mutex);
        armed = false;
        return first;
    }
    std::mutex mutex;
    bool armed = false;
    std::string first;
};

GameWatch::GameWatch(std::function<void(const std::string&)> press)
    : press_(std::move(press)), log_(std::make_shared<LogWatch>()) {
    status_.phase = "idle";
}

// The trace sink captures this, so it has to be removed before the members it uses are destroyed.
// Closing the descriptor ends its remaining watches.
GameWatch::~GameWatch() {
    if (traceSink_) MockAppTrace::RemoveSink(traceSink_);
    if (logSink_) eng::Log::RemoveSink(logSink_);
    if (fd_ >= 0) close(fd_);
}

bool GameWatch::Start() {
    // traceSink_ doubles as the started flag, so a second call adds no second pair of sinks.
    if (traceSink_) return true;
    // Non-blocking, so ReadChanges can read until the queue is empty without stalling the frame;
    // close-on-exec, so programs started from here, such as the C# build, do not inherit the
    // descriptor.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    traceSink_ = MockAppTrace::AddSink([this](const TraceRecord& r) { OnRecord(r); });
    logSink_ = eng::Log::AddSink(log_);
    return true;
}

void GameWatch::OnRecord(const TraceRecord& r) {
    game_.OnRecord(r);
    std::optional<GameEvent> e = ReadGameEvent(r);
    if (!e) return;
    // A load of the folder already watched, as in each reload, keeps its watches, so edits made
    // meanwhile are still reported. This runs in any phase; what follows matters only while a
    // reload waits for its load.
    if (e->kind == GameEvent::Kind::Load && !e->gamePath.empty() && e->gamePath != status_.folder)
        Watch(e->gamePath);
    if (phase_ != Phase::Loading) return;
    if (e->kind == GameEvent::Kind::Load && loadSentFrame_ == 0) loadSentFrame_ = eng::Time::frameCount();
    if (e->kind == GameEvent::Kind::LoadAnswered) loadAnswered_ = true;
}

// Replaces the whole set of watches. An empty folders_ afterwards means the root could not be
// watched, which LookForLostFolder tests as well.
void GameWatch::Watch(const std::string& folder) {
    for (const auto& [wd, path] : folders_) inotify_rm_watch(fd_, wd);
    folders_.clear();
    lost_ = false;
    status_.folder = folder;
    csharp_ = GameBuild::IsCSharpGame(folder);
    AddFolder(folder);
    if (folders_.empty()) {
        eng::Log::Warning(std::string(kPrefix) + "cannot watch " + folder);
        return;
    }
    eng::Log::Info(std::string(kPrefix) + "watching " + folder);
}

// inotify does not cover subfolders, so each gets its own watch, up to kMaxFolders with the root
// included. A folder that cannot be watched is passed over.
void GameWatch::AddFolder(const std::string& path) {
    if (folders_.size() >= kMaxFolders) return;
    // The watch is added before the listing, so a subfolder created in between is either listed or
    // reported as an event. Adding the same folder twice yields the same descriptor, and the map
    // keeps one entry.
    int wd = inotify_add_watch(fd_, path.c_str(), kMask | IN_ONLYDIR);
    if (wd < 0) return;
    folders_[wd] = path;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        const std::string name = entry.path().filename().string();
        // Symbolic links are not followed, so a link back to a parent cannot make this recurse in
        // circles.
        if (!EditorFile(name) && entry.is_directory(ec) && !entry.is_symlink(ec))
            AddFolder(entry.path().string());
    }
}

void GameWatch::ReadChanges(double now) {
    // Aligned because the kernel's records are read in place.
    alignas(inotify_event) char buffer[16384];
    while (true) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a 16-byte header with a 16-byte padded name moves the
            // position on by 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            auto folder = folders_.find(ev->wd);
            // Events may still be queued for watches that Watch or Lose removed; their descriptors
            // are no longer in the map.
            if (folder == folders_.end()) continue;
            if (ev->mask & IN_IGNORED) {
                // The folder is gone (deleted, or moved away and then deleted): its watch ended.
                const bool root = folder->second == status_.folder;
                folders_.erase(folder);
                if (root) Lose(now);
                continue;
            }
            const std::string name = ev->len ? std::string(ev->name) : std::string();
            std::string changed = folder->second;
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The watched folder itself was moved away or deleted: a folder put back at its path is
                // a new one, to be watched anew.
                if (changed == status_.folder) Lose(now);
                // For a subfolder nothing is needed here, since its parent's watch reports the
                // removal under the subfolder's name.
                continue;
            }
            // If the .bytes files counted, each C# build would set off the next one.
            if (EditorFile(name) || (csharp_ && BuildOutput(name))) continue;
            changed += "/" + name;
            // A new folder has to be watched at once, or later edits inside it would go unseen.
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) AddFolder(changed);
            Changed(changed, now);
        }
    }
}

// Each path enters the batch once, in the order first seen, while every event, repeated or not,
// restarts the quiet time.
void GameWatch::Changed(const std::string& path, double now) {
    if (std::find(batch_.begin(), batch_.end(), path) == batch_.end()) batch_.push_back(path);
    if (!pending_) status_.message = path + " changed";
    pending_ = true;
    lastChange_ = now;
}

std::string GameWatch::TakeBatch() {
    // An editor that saves through a temporary file (written, then renamed over the file) leaves a name in
    // the batch that no longer exists: the reload names the first change that is still there.
    std::string named = batch_.empty() ? status_.folder : batch_.front();
    // When none of the paths exists any more, as after a plain delete, the first one is named all
    // the same.
    std::error_code ec;
    for (const std::string& path : batch_)
        if (std::filesystem::exists(path, ec)) {
            named = path;
            break;
        }
    batch_.clear();
    return named;
}

// One loss can arrive as several events (moved or deleted, then the watch ended), so lost_ lets
// only the first through. The other watches are dropped because they follow a moved folder to its
// new place. With nextLook_ set to now, the first look happens in the same Tick.
void GameWatch::Lose(double now) {
    if (lost_) return;
    lost_ = true;
    nextLook_ = now;
    for (const auto& [wd, path] : folders_) inotify_rm_watch(fd_, wd);
    folders_.clear();
    status_.failed = true;
    status_.message = status_.folder + " was moved or deleted; watching for it to come back";
    eng::Log::Warning(kPrefix + status_.message);
}

void GameWatch::LookForLostFolder(double now) {
    if (!lost_ || now < nextLook_) return;
    nextLook_ = now + kLookSeconds;
    std::error_code ec;
    if (!std::filesystem::is_directory(status_.folder, ec)) return;
    lost_ = false;
    const std::string folder = status_.folder;
    Watch(folder);
    if (folders_.empty()) return;
    status_.failed = false;
    eng::Log::Info(kPrefix + folder + " is back; watching it again");
    // Files already in place when the watch begins cause no events, so the folder itself is
    // recorded as the change that starts the reload.
    Changed(folder, now);
}

void GameWatch::Report(bool failed, const std::string& message) {
    // Edits that came in during the reload are still pending and will start the next one.
    status_.phase = pending_ ? "changed" : "idle";
    status_.failed = failed;
    status_.message = message;
    if (failed)
        eng::Log::Warning(kPrefix + message);
    else
        eng::Log::Info(kPrefix + message);
}

void GameWatch::StartReload() {
    status_.phase = "reloading";
    status_.message = changedFile_ + " changed; reloading game " + std::to_string(reloadId_);
    eng::Log::Info(kPrefix + status_.message);
    // Armed before the destroy, so an error logged while the old game shuts down is reported too.
    log_->Arm();
    loadAnswered_ = false;
    press_("btn_destroy_mg" + std::to_string(GameButtonIndex(reloadId_)));
    phase_ = Phase::Destroying;
    // The destroy is delivered and the game released within the press; the load goes one frame later.
    loadAtFrame_ = eng::Time::frameCount() + 2;
}

void GameWatch::Tick(double now) {
    if (fd_ < 0) return;
    ReadChanges(now);
    LookForLostFolder(now);
    if (pending_ && phase_ == Phase::Idle) status_.phase = "changed";
    switch (phase_) {
        case Phase::Idle: {
            // Changes at 10.0 and 10.2 s start one reload at about 10.5 s, as the time counts from
            // the last change.
            if (!pending_ || now - lastChange_ < kDebounceSeconds) return;
            pending_ = false;
            changedFile_ = TakeBatch();
            const int64_t id = game_.mgId();
            const int index = GameButtonIndex(id);
            // The batch is already used up here, so loading a game later does not set off a reload
            // for these edits.
            if (index == 0) {
                Report(false, changedFile_ + " changed; no game is loaded, so nothing is reloaded");
                return;
            }
            ++status_.reloads;
            // Kept apart from game_, whose id drops to 0 with the destroy event, while the load
            // press still needs it.
            reloadId_ = id;
            status_.failed = false;
            // Asked afresh, since the edit itself may have added or removed a main.lua.
            if (GameBuild::IsCSharpGame(status_.folder)) {
                // A C# game runs its staged assembly: build it from the saved sources first.
                status_.phase = "building";
                status_.message = changedFile_ + " changed; rebuilding game " + std::to_string(id);
                eng::Log::Info(kPrefix + status_.message);
                // A false return needs no handling: Poll then hands over the reason as a failed
                // build.
                build_.Start(status_.folder);
                phase_ = Phase::Building;
                return;
            }
            StartReload();
            return;
        }
        case Phase::Building: {
            std::optional<GameBuild::Result> built = build_.Poll();
            if (!built) return;
            phase_ = Phase::Idle;
            if (!built->ok) {
                Report(true,
                       "game " + std::to_string(reloadId_) + " did not build: " + BuildError(built->output));
                return;
            }
            StartReload();
            return;
        }
        case Phase::Destroying:
            if (eng::Time::frameCount() < loadAtFrame_) return;
            // Cleared before the press, so an earlier load event is not taken for this reload's.
            loadSentFrame_ = 0;
            press_("btn_load_mg" + std::to_string(GameButtonIndex(reloadId_)));
            phase_ = Phase::Loading;
            // The limit runs from the load press, so build time does not count towards it.
            deadline_ = now + kReloadSeconds;
            return;
        case Phase::Loading: {
            // The load event is delivered within the frame it is sent in: by the next frame it has been
            // answered, or the game's load failed and the SDK sent no answer.
            const bool delivered = loadSentFrame_ > 0 && eng::Time::frameCount() > loadSentFrame_;
            // The wait ends in one of three ways: an answer, a delivered event without one, or the
            // deadline, which covers a press that led to no load event.
            if (!loadAnswered_ && !delivered && now < deadline_) return;
            phase_ = Phase::Idle;
            const std::string error = log_->Disarm();
            const std::string game = "game " + std::to_string(reloadId_);
            if (!loadAnswered_ && delivered)
                Report(true,
                       game + " did not load: " + (error.empty() ? "its load event got no answer" : error));
            else if (!loadAnswered_)
                Report(true, game + " did not reload within " +
                                 std::to_string(static_cast<int>(kReloadSeconds)) + " s" +
                                 (error.empty() ? std::string() : ": " + error));
            else if (!error.empty())
                Report(true, game + " reloaded with an error: " + error);
            else
                Report(false, game + " reloaded");
            return;
        }
    }
}

}  // namespace Kor::MockApp::Web
