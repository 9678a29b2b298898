/*
 * Stores string settings as key and value rows in an SQLite file that several threads and
 * processes may use. The constructor opens and prepares the database and sets db_ only when
 * everything succeeded; the other methods take the mutex, give up if db_ is null, and run one
 * short-lived Statement. Failures are logged and returned as false or an empty optional, not
 * thrown. One shared instance is created on demand and replaced when its path changes.
 */
#include "platform/engine/Settings.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/engine/Application.h"
#include "platform/engine/Log.h"

namespace eng {

namespace {

constexpr int kBusyTimeoutMs = 10000;
// These retries come on top of SQLite's own busy time-out. With six attempts of up to 10000 ms and
// five pauses of 10 ms, a call can block for about a minute.
constexpr int kBusyRetries = 5;

// One prepared statement, finalised on scope exit.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (db_ && sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    bool ok() const { return stmt_ != nullptr; }
    void Bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Steps, retrying a bounded number of times while another process holds the lock past the busy time-out.
    int Step() {
        int rc = sqlite3_step(stmt_);
        for (int i = 0; i < kBusyRetries && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++i) {
            // A reset keeps the bound values, so the statement can be stepped again without
            // binding them anew.
            sqlite3_reset(stmt_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rc = sqlite3_step(stmt_);
        }
        return rc;
    }
    std::string ColumnText(int col) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        // The length comes from SQLite rather than from a terminator, so text with embedded zero
        // bytes is returned whole. It is asked for after the text, when it counts the bytes of the
        // UTF-8 form.
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
    for (int i = 0; i <= kBusyRetries; ++i) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void LogFailure(const std::string& what, const std::string& path, sqlite3* db) {
    Log::Error("Settings: " + what + " failed for " + path + ": " +
               (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

Settings::Settings(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    auto parent = std::filesystem::path(path_).parent_path();
    // The error code is ignored because a missing directory shows up as a failed open just below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message is read from it
        // first, and then it must still be closed.
        LogFailure("opening", path_, db);
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // In WAL mode readers can go on while another connection writes.
    if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=NORMAL") ||
        !Exec(db,
              "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)")) {
        LogFailure("preparing", path_, db);
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

Settings::~Settings() {
    if (db_) sqlite3_close(db_);
}

std::optional<std::string> Settings::TryGetString(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    Statement st(db_, "SELECT value FROM settings WHERE key = ?1");
    if (!st.ok()) {
        LogFailure("reading", path_, db_);
        return std::nullopt;
    }
    st.Bind(1, key);
    int rc = st.Step();
    if (rc == SQLITE_ROW) return st.ColumnText(0);
    // SQLITE_DONE means that the key does not exist, which is a normal result and is not logged.
    if (rc != SQLITE_DONE) LogFailure("reading", path_, db_);
    return std::nullopt;
}

std::string Settings::GetString(std::string_view key, std::string_view defaultValue) const {
    auto v = TryGetString(key);
    // The default is returned for a failed read as well as for a missing key.
    return v ? *v : std::string(defaultValue);
}

bool Settings::HasKey(std::string_view key) const {
    return TryGetString(key).has_value();
}

bool Settings::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    // Insert and update are one statement, so no other process can come between a check for the
    // key and the write.
    Statement st(db_,
                 "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!st.ok()) {
        LogFailure("writing", path_, db_);
        return false;
    }
    st.Bind(1, key);
    st.Bind(2, value);
    if (st.Step() != SQLITE_DONE) {
        LogFailure("writing", path_, db_);
        return false;
    }
    return true;
}

bool Settings::DeleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement st(db_, "DELETE FROM settings WHERE key = ?1");
    if (!st.ok()) {
        LogFailure("deleting", path_, db_);
        return false;
    }
    st.Bind(1, key);
    // Deleting a key that does not exist also ends in SQLITE_DONE and counts as success.
    if (st.Step() != SQLITE_DONE) {
        LogFailure("deleting", path_, db_);
        return false;
    }
    return true;
}

bool Settings::DeleteAll() {
    std::lock_guard lock(mutex_);
    if (!db_) return false;
    Statement st(db_, "DELETE FROM settings");
    if (!st.ok() || st.Step() != SQLITE_DONE) {
        LogFailure("deleting", path_, db_);
        return false;
    }
    return true;
}

namespace {
struct SharedSettings {
    std::mutex mutex;
    std::string path;  // empty: the default under the persistent data path
    std::unique_ptr<Settings> settings;
};
SharedSettings& Shared_() {
    static SharedSettings s;
    return s;
}
}  // namespace

std::string Settings::SharedPath() {
    auto& s = Shared_();
    std::lock_guard lock(s.mutex);
    return s.path.empty() ? Application::persistentDataPath() + "/settings.sqlite" : s.path;
}

void Settings::SetSharedPath(std::string path) {
    auto& s = Shared_();
    std::lock_guard lock(s.mutex);
    s.path = std::move(path);
    // Only drops the old instance, which ends references obtained from it; the next call to Shared
    // opens the new file.
    s.settings.reset();
}

Settings& Settings::Shared() {
    // The path is fetched before locking because SharedPath takes the same non-recursive mutex;
    // calling it under the lock would deadlock.
    std::string path = SharedPath();
    auto& s = Shared_();
    std::lock_guard lock(s.mutex);
    // The path is compared on each call, so a change in the default data path also leads to a new
    // instance.
    if (!s.settings || s.settings->path() != path) s.settings = std::make_unique<Settings>(path);
    return *s.settings;
}

}  // namespace eng
