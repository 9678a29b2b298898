// Persistent key-value settings on SQLite.
//
// Text values under text keys, in one table of one database file. Every write is its own transaction; the
// file uses write-ahead logging and a busy time-out, so several processes may read and write one file at
// once. Failures (the file cannot be opened, the disk is full) are logged as errors: reads then give the
// default, writes return false. Statements are parametrised; keys and values are never part of SQL text.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace eng {

class Settings {
  public:
    // Opens (creating it and its folder when missing) the database at path.
    explicit Settings(std::string path);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const std::string& path() const { return path_; }
    bool IsOpen() const { return db_ != nullptr; }

    std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
    std::optional<std::string> TryGetString(std::string_view key) const;
    bool SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    bool DeleteKey(std::string_view key);
    bool DeleteAll();
    // Writes are durable when they return; kept for callers used to an explicit save.
    void Save() {}

    // The process-wide settings, opened on first use at SharedPath().
    static Settings& Shared();
    // Default: Application::persistentDataPath() + "/settings.sqlite". Setting it closes the open shared
    // file.
    static void SetSharedPath(std::string path);
    static std::string SharedPath();

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
    mutable std::mutex mutex_;
};

// The usual static facade over Settings::Shared().
class PlayerPrefs {
  public:
    static std::string GetString(std::string_view key, std::string_view defaultValue = "") {
        return Settings::Shared().GetString(key, defaultValue);
    }
    static void SetString(std::string_view key, std::string_view value) {
        Settings::Shared().SetString(key, value);
    }
    static bool HasKey(std::string_view key) { return Settings::Shared().HasKey(key); }
    static void DeleteKey(std::string_view key) { Settings::Shared().DeleteKey(key); }
    static void DeleteAll() { Settings::Shared().DeleteAll(); }
    static void Save() {}
};

}  // namespace eng
