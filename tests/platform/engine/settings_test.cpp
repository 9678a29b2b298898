/*
 * Checks a key-value store kept in a file: values written through one Settings object are read
 * back through another, in the same process or after two child processes have written at once.
 * Each test gets its own folder under the temporary directory, removed before and after it. The
 * last test goes through process-wide state, the shared path and the application's data path.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
#include "platform/engine/Settings.h"

using namespace eng;

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs apart. The folder is also cleared
        // first, in case an earlier process with the same id left one behind.
        dir = std::filesystem::temp_directory_path() /
              ("eng_settings_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        // The folder "sub" is not created here, so opening the store has to create the missing
        // folders itself.
        path = (dir / "sub" / "settings.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(SettingsTest, ValuesSurviveReopening) {
    {
        // The block closes this instance before the next one opens, so the values read below must
        // come from the file.
        Settings s(path);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_FALSE(s.HasKey("deviceUniqueIdentifier"));
        EXPECT_EQ(s.GetString("deviceUniqueIdentifier", "none"), "none");
        EXPECT_TRUE(s.SetString("deviceUniqueIdentifier", "abc-123"));
        EXPECT_TRUE(s.SetString("gone", "x"));
        EXPECT_TRUE(s.DeleteKey("gone"));
        EXPECT_TRUE(s.SetString("empty", ""));
    }
    Settings again(path);
    EXPECT_EQ(again.GetString("deviceUniqueIdentifier"), "abc-123");
    EXPECT_FALSE(again.HasKey("gone"));
    EXPECT_TRUE(again.HasKey("empty"));
    EXPECT_EQ(again.TryGetString("empty"), std::optional<std::string>(""));
}

TEST_F(SettingsTest, TwoInstancesOnOneFileSeeEachOthersWrites) {
    Settings a(path), b(path);
    // Both instances stay open, so a value cached in one of them would show here as a stale read.
    a.SetString("k", "1");
    EXPECT_EQ(b.GetString("k"), "1");
    b.SetString("k", "2");
    EXPECT_EQ(a.GetString("k"), "2");
    EXPECT_TRUE(a.DeleteAll());
    EXPECT_FALSE(b.HasKey("k"));
}

TEST_F(SettingsTest, KeysAndValuesAreStoredVerbatim) {
    Settings s(path);
    // Each text serves as key and as value. The one with a NUL inside is given its length of 3,
    // because the constructor without a length would stop after "a".
    for (std::string text : {std::string("it's"), std::string("'); DROP TABLE settings; --"),
                             std::string("ünïcødé ✓"), std::string("a\0b", 3), std::string(10000, 'x')}) {
        ASSERT_TRUE(s.SetString(text, text));
        EXPECT_EQ(s.GetString(text), text);
    }
    // The first key is still there after the text that looks like SQL was stored, so that text was
    // taken as data.
    EXPECT_TRUE(s.HasKey("it's"));
}

TEST_F(SettingsTest, UnopenableFileIsLoggedAndReadsGiveDefaults) {
    auto capture = std::make_shared<CaptureSink>();
    ScopedLogSink guard(capture);
    std::filesystem::create_directories(dir);
    Settings s(dir.string());  // a folder, not a database file
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetString("k", "def"), "def");
    // Without an open file a write reports false instead of throwing, and reads fall back to the
    // caller's default.
    EXPECT_FALSE(s.SetString("k", "v"));
    EXPECT_TRUE(capture->Contains(LogSeverity::Error, "Settings"));
}

TEST_F(SettingsTest, TwoProcessesWritingOneFileConcurrently) {
    constexpr int kWrites = 200;
    { Settings init(path); }
    // The instance above has created the file and is closed again, so the children do not race to
    // create it and no open SQLite connection is carried across fork.
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        // The child leaves through _exit. A normal return would run the rest of the test and
        // TearDown in the child and delete the folder that its sibling and the parent still use.
        if (children[p] == 0) {
            Log::ClearSinks();
            Settings s(path);
            bool ok = s.IsOpen();
            // Stops at the first failed write, so exit code 0 means that both writes of all 200
            // rounds succeeded.
            for (int i = 0; i < kWrites && ok; ++i) {
                ok = s.SetString("p" + std::to_string(p) + "_" + std::to_string(i), std::to_string(i));
                ok = ok && s.SetString("shared", std::to_string(p));
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Settings s(path);
    // Every one of the 2 x 200 separate keys must have survived. The shared key may hold either
    // child's number, since the order of the last writes is open.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kWrites; ++i)
            ASSERT_EQ(s.GetString("p" + std::to_string(p) + "_" + std::to_string(i)), std::to_string(i));
    std::string last = s.GetString("shared");
    EXPECT_TRUE(last == "0" || last == "1");
}

TEST_F(SettingsTest, SharedFollowsSettablePath) {
    Settings::SetSharedPath(path);
    // PlayerPrefs writes into the shared store, which the separate instance on the same path
    // confirms.
    PlayerPrefs::SetString("a", "b");
    EXPECT_EQ(Settings::Shared().path(), path);
    Settings direct(path);
    EXPECT_EQ(direct.GetString("a"), "b");
    Settings::SetSharedPath("");
    Application::setPersistentDataPath(dir.string());
    // Without a path of its own, the shared store lies in the persistent data folder under a fixed
    // file name.
    EXPECT_EQ(Settings::SharedPath(), dir.string() + "/settings.sqlite");
    Application::setPersistentDataPath("");
}

}  // namespace
