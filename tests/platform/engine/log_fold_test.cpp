// Folding of repeated log lines: the first of a message goes out at once, its repeats within the window are
// counted and go out as one line per window, in every sink; a sink may take the count itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogOrigin.h"

namespace {

using eng::Log;
using eng::LogSeverity;

// Records plain lines and counted repeats apart, as a panel would.
class CountingSink final : public eng::LogSink {
  public:
    struct Entry {
        LogSeverity severity;
        std::string message;
        size_t repeats;  // 0: a plain line
        bool fromGame = false;
    };
    void Write(LogSeverity severity, std::string_view message) override {
        entries.push_back({severity, std::string(message), 0});
    }
    void WriteRepeated(LogSeverity severity, std::string_view message, size_t repeats) override {
        entries.push_back({severity, std::string(message), repeats, eng::LogFromGame()});
    }
    std::vector<Entry> entries;
};

class LogFold : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::ClearSinks();
        Log::SetFoldRepeats(true);
        Log::SetRepeatClockForTests([this] { return now; });
        capture = std::make_shared<eng::CaptureSink>();
        counting = std::make_shared<CountingSink>();
        Log::AddSink(capture);
        Log::AddSink(counting);
    }
    void TearDown() override {
        Log::SetRepeatClockForTests(nullptr);
        Log::ResetToConsole();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& e : capture->Entries()) out.push_back(e.message);
        return out;
    }
    double now = 100;
    std::shared_ptr<eng::CaptureSink> capture;
    std::shared_ptr<CountingSink> counting;
};

TEST_F(LogFold, ALineEveryFrameGivesOneLineThenOneCountPerSecond) {
    // 108 frames at 60 a second (1.8 s) of the same error, then silence.
    for (int frame = 0; frame < 108; ++frame) {
        now = 100 + frame / 60.0;
        Log::Error("listener failed");
        Log::FlushRepeats();  // the engine's end of frame
    }
    now = 103;
    Log::FlushRepeats();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"listener failed",
                                                 "listener failed (repeated 59 times in the last second)",
                                                 "listener failed (repeated 48 times in the last second)"}));
    ASSERT_EQ(counting->entries.size(), 3u);
    EXPECT_EQ(counting->entries[0].repeats, 0u);
    EXPECT_EQ(counting->entries[1].repeats, 59u);
    EXPECT_EQ(counting->entries[1].message, "listener failed");
    EXPECT_EQ(counting->entries[1].severity, LogSeverity::Error);
    EXPECT_EQ(counting->entries[2].repeats, 48u);
    // Quiet for a window: the next one is a first again.
    now = 105;
    Log::Error("listener failed");
    EXPECT_EQ(Lines().back(), "listener failed");
}

TEST_F(LogFold, MessagesAreFoldedPerSeverityAndText) {
    struct Step {
        double time;
        LogSeverity severity;
        const char* message;
    };
    const Step steps[] = {
        {100.0, LogSeverity::Warning, "a"}, {100.1, LogSeverity::Warning, "b"},
        {100.2, LogSeverity::Warning, "a"}, {100.3, LogSeverity::Warning, "b"},
        {100.4, LogSeverity::Error, "a"},  // another severity: a message of its own
        {100.5, LogSeverity::Warning, "a"}, {101.2, LogSeverity::Info, "c"},  // a's window has passed
    };
    for (const Step& s : steps) {
        now = s.time;
        Log::Write(s.severity, s.message);
    }
    now = 102.5;
    Log::FlushRepeats();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b", "a", "a (repeated 2 times in the last second)",
                                                 "b (repeated 1 time in the last second)", "c"}));
}

// A game's line and the runtime's line of the same text are folded apart, and a game's count is the game's.
TEST_F(LogFold, AGamesLineKeepsItsOriginInItsCount) {
    for (int i = 0; i < 3; ++i) {
        eng::GameLogScope game;
        Log::Info("same text");
    }
    Log::Info("same text");
    now += 2;
    Log::FlushRepeats();
    ASSERT_EQ(counting->entries.size(), 3u);
    EXPECT_EQ(counting->entries[2].repeats, 2u);
    EXPECT_TRUE(counting->entries[2].fromGame);
}

TEST_F(LogFold, EveryHeldBackCountGoesOutOnAForcedFlushAndAtTheEngineReset) {
    Log::Info("x");
    Log::Info("x");
    Log::FlushRepeats();  // the window has not passed
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x"}));
    Log::FlushRepeats(true);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x", "x (repeated 1 time in the last second)"}));
    Log::Info("y");
    Log::Info("y");
    Log::Info("y");
    eng::Engine::Reset();
    EXPECT_EQ(Lines().back(), "y (repeated 2 times in the last second)");
}

TEST_F(LogFold, TheEndOfAFrameWritesTheCountsThatAreDue) {
    eng::Engine::Reset();
    Log::Warning("every frame");
    Log::Warning("every frame");
    now += 1.5;
    eng::Engine::Step(0.02);
    EXPECT_EQ(Lines().back(), "every frame (repeated 1 time in the last second)");
}

TEST(LogFoldSinks, TheFileSinkWritesTheCountedLine) {
    const std::string path = ::testing::TempDir() + "log_fold_" + std::to_string(::getpid()) + ".txt";
    std::remove(path.c_str());
    double now = 10;
    Log::ClearSinks();
    Log::SetRepeatClockForTests([&] { return now; });
    Log::AddSink(std::make_shared<eng::FileSink>(path));
    for (int i = 0; i < 5; ++i) Log::Warning("dropped\tagain");
    now = 12;
    Log::FlushRepeats();
    Log::SetRepeatClockForTests(nullptr);
    Log::ResetToConsole();
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(text,
              "warning\tdropped\tagain\nwarning\tdropped\tagain (repeated 4 times in the last second)\n");
}

}  // namespace
