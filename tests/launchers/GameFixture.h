// The test host of HostFixture with a game runtime in it: the runtime says how its games are loaded and how
// to see that one runs, and sets up and forgets what its launcher keeps between tests.
//
// GameEndToEnd is the end-to-end suite every runtime passes (game_e2e_test.cpp). Each test program
// instantiates it for the runtimes it hosts: test_launchers for Lua, test_launchers_hotfix for C# (the IL
// runtime needs that program's sanitizer options, which turn leak checking off).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "HostFixture.h"
#include "sdk/GameModels.h"

namespace hosttest {

class GameFixture;

class GameRuntime {
  public:
    virtual ~GameRuntime() = default;
    virtual const char* Name() const = 0;
    // The framework type of the load event for this runtime's games.
    virtual int FrameworkType() const = 0;
    // The sample game, and the tag of its log lines.
    virtual std::string SampleGame() const = 0;
    virtual const char* SampleTag() const = 0;
    // Called after HostFixture's set-up and before its tear-down.
    virtual void SetUp() {}
    virtual void TearDown() {}
    // True while the launcher holds a loaded game.
    virtual bool GameRunning() const = 0;
    // The runtime's own checks around the sample game's life in the common test.
    virtual void CheckSampleLoaded(GameFixture&) {}
    virtual void BeforeSampleDestroyed(GameFixture&) {}
    virtual void CheckSampleDestroyed(GameFixture&) {}
};

class GameFixture : public HostFixture {
  protected:
    explicit GameFixture(GameRuntime& runtime) : runtime_(runtime) {}

    void SetUp() override {
        HostFixture::SetUp();
        runtime_.SetUp();
    }
    void TearDown() override {
        runtime_.TearDown();
        HostFixture::TearDown();
    }

  public:
    using HostFixture::log;
    using HostFixture::SentWithState;
    GameRuntime& runtime() const { return runtime_; }

    void Load(int64_t ctxId, int64_t mgId, const std::string& path) {
        Load(ctxId, mgId, path, runtime_.FrameworkType());
    }
    void Load(int64_t ctxId, int64_t mgId, const std::string& path, int type) {
        RaiseEvent(ctxId, "a2ms-notify-load-game", Kor::KorMGSDK::LoadGameModel(mgId, type, path).ToJson());
    }
    void Destroy(int64_t ctxId, int64_t mgId, const std::string& path) {
        RaiseEvent(ctxId, "a2ms-notify-destroy-game",
                   Kor::KorMGSDK::DestroyGameModel(mgId, runtime_.FrameworkType(), path).ToJson());
    }
    // The answer to app event ctxId, or nullptr.
    const Crossing* EventAnswer(int64_t ctxId, const std::string& state) const {
        for (const auto& c : trace)
            if (c.dir == "sdk->app" && c.cmd.empty() && c.ctxId == ctxId && c.state == state) return &c;
        return nullptr;
    }
    // The next message is still handled: a pause event is answered.
    void ExpectStillServing(int64_t ctxId) {
        RaiseEvent(ctxId, "a2ms-notify-pause-game", "{}");
        EXPECT_NE(EventAnswer(ctxId, "a2ms-notify-pause-game"), nullptr);
    }
    // The error lines logged so far, one per line (for failure messages).
    std::string Errors() const {
        std::string out;
        for (const auto& e : log->Entries())
            if (e.severity == eng::LogSeverity::Error) out += e.message + "\n";
        return out;
    }

  private:
    GameRuntime& runtime_;
};

class GameEndToEnd : public GameFixture, public ::testing::WithParamInterface<GameRuntime*> {
  protected:
    GameEndToEnd() : GameFixture(*GetParam()) {}
};

// Names the instantiations after the runtime: Runtime/GameEndToEnd.<Test>/Lua.
inline std::string RuntimeName(const ::testing::TestParamInfo<GameRuntime*>& info) {
    return info.param->Name();
}

}  // namespace hosttest
