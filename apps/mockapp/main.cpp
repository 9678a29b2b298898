// mockapp: the mock host application. Runs the launcher panel in the engine's frame loop, answers every game
// command, fetches login codes from the embedded HTTPS service (or an outside one), and is driven by a
// script, by --press options or interactively from standard input. A run ends by destroying the scene in
// order (the panel's destroy event for sample game 1, the loaded game's Quit), then exits with its status.
//
// Exit status: 0 done, 2 bad arguments or a bad script line, 3 --max-seconds exceeded (between frames, or by
// the watchdog inside a frame that does not return) or one frame ran --max-call-seconds, 4 a wait-log timed
// out, 1 a failure at start (the login-code service, a file that cannot be written), 5 --replay found a
// difference, 6 with --fail-on-error when an error line was logged.

#include <CLI/CLI.hpp>

#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MockAppCheckAssembly.h"
#include "MockAppClock.h"
#include "MockAppPanelRun.h"
#include "MockAppPress.h"
#include "MockAppReplay.h"
#include "MockAppScript.h"
#include "MockAppWatchdog.h"
#include "launchers/GameLauncherImpl.h"
#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppCodeService.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppKorFSMMG.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/MockAppLaunchGame.h"
#include "mockapp/MockAppNetTrace.h"
#include "mockapp/MockAppScene.h"
#include "mockapp/MockAppTrace.h"
#include "mockapp/PayloadLint.h"
#include "platform/engine/Application.h"
#include "platform/engine/Button.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Environment.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/JsonModel.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogText.h"
#include "platform/engine/OutsideJson.h"
#include "platform/engine/Redact.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"
#include "platform/hotfix/Runtime.h"
#include "platform/lua/LuaConst.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/FSMCommonState.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"

#ifndef KOR_DEFAULT_DATA_PATH
#define KOR_DEFAULT_DATA_PATH "data"
#endif

namespace {

using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;
using mockapp::ScriptCommand;

constexpr int kExitOk = 0;
constexpr int kExitStartFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitMaxSeconds = 3;
constexpr int kExitWaitLogTimeout = 4;
constexpr int kExitErrorLogged = 6;

// The frame the main loop is in, for sinks that may run on other threads.
std::atomic<long> gFrame{0};

// The log file with the frame before each line: frame, tab, then the line as FileSink writes it.
class FramedFileSink final : public eng::LogSink {
  public:
    explicit FramedFileSink(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
        if (!file_) throw std::runtime_error("cannot open the log file " + path);
    }
    ~FramedFileSink() override { std::fclose(file_); }
    void Write(eng::LogSeverity severity, std::string_view message) override {
        // The frame of the main loop; lines of other threads get the frame the loop was last in.
        const long frame =
            std::this_thread::get_id() == mainThread_ ? eng::Time::frameCount() : gFrame.load();
        std::string line = std::to_string(frame) + "\t" + eng::LogFileLine(severity, message);
        std::lock_guard<std::mutex> lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }

  private:
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::FILE* file_;
    std::mutex mutex_;
};

const char* SeverityName(eng::LogSeverity severity) {
    switch (severity) {
        case eng::LogSeverity::Info:
            return "info";
        case eng::LogSeverity::Warning:
            return "warning";
        default:
            return "error";
    }
}

// Warnings and errors of the log as trace records, and a count of the errors for --fail-on-error. Lines of
// other threads are handed to the main thread (the trace is main-thread only) and written there.
class LogToTrace final : public eng::LogSink {
  public:
    void Write(eng::LogSeverity severity, std::string_view message) override {
        if (severity == eng::LogSeverity::Info) return;
        if (severity == eng::LogSeverity::Error) errors_.fetch_add(1);
        if (std::this_thread::get_id() == mainThread_) {
            Flush();
            MockAppTrace::LogLine(SeverityName(severity), std::string(message));
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace_back(SeverityName(severity), std::string(message));
    }
    // Writes what other threads logged; main thread.
    void Flush() {
        std::deque<std::pair<std::string, std::string>> lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines.swap(pending_);
        }
        for (auto& [severity, message] : lines) MockAppTrace::LogLine(severity, message);
    }
    int errors() const { return errors_.load(); }

  private:
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<int> errors_{0};
    std::mutex mutex_;
    std::deque<std::pair<std::string, std::string>> pending_;
};

// A warning of the --strict protocol lint: logged (so it is also in the trace).
void Lint(const std::string& message) {
    eng::Log::Warning("mockapp --strict: " + message);
}

// The --strict protocol lint for authors: watches what crosses the host boundary and warns about what a real
// host would reject or what a game would wait for in vain.
class StrictLint {
  public:
    // Within this many frames after a destroy event the game should report m2as-game-destroy-completed.
    static constexpr long kDestroyFrames = 120;

    void OnRecord(const TraceRecord& r) {
        if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallGameCommand) {
            CheckCommand(r);
            return;
        }
        if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallEventCallback) {
            unanswered_.erase(r.ctxId);
            return;
        }
        if (r.dir != TraceRecord::Dir::AppToSdk || r.name != MockAppTrace::kEntryAppEvent || !r.json) return;
        rapidjson::Document doc;
        eng::ParseOutsideJson(doc, *r.json);
        if (!doc.IsObject() || !doc.HasMember("state") || !doc["state"].IsString()) return;
        std::string state = doc["state"].GetString();
        if (doc.HasMember("ctx_id") && doc["ctx_id"].IsInt64()) unanswered_[doc["ctx_id"].GetInt64()] = state;
        using Kor::KorMGSDK::FSMCommonState;
        if (state == FSMCommonState::kApp2MgStateNotifyLoadGame) {
            gameRunning_ = true;
            return;
        }
        if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame) {
            if (gameRunning_) destroyDue_ = r.frame + kDestroyFrames;
        }
        Kor::KorMGSDK::KorFSMAPP* events = Kor::KorMGSDK::KorMGSDK::FSMAPP();
        if (gameRunning_ && events && !events->HasCallbackFor(state))
            Lint("the game registered no callback for the app event " + state + " (frame " +
                 std::to_string(r.frame) + "); it is answered but the game does not see it");
    }

    // Once per frame.
    void Tick(long frame) {
        // Between frames every event delivered in the last one has been answered, unless a callback of the
        // game threw: the SDK then sends no answer.
        for (const auto& [ctx, state] : unanswered_)
            Lint("the game's callback threw while handling the app event " + state + " (ctx_id " +
                 std::to_string(ctx) + "): the SDK sent the host no answer");
        unanswered_.clear();
        if (destroyDue_ > 0 && frame >= destroyDue_) {
            Lint(
                "the game did not complete its destroy: no m2as-game-destroy-completed within " +
                std::to_string(kDestroyFrames) +
                " frames of a2ms-notify-destroy-game (send it through notifyGameStateChange from the destroy "
                "callback)");
            destroyDue_ = 0;
            gameRunning_ = false;
        }
    }
    // At the end of the run.
    void Finish() {
        Tick(0);
        if (destroyDue_ > 0)
            Lint(
                "the game did not complete its destroy before the run ended: no m2as-game-destroy-completed");
        destroyDue_ = 0;
    }

  private:
    void CheckCommand(const TraceRecord& r) {
        using Kor::KorMGSDK::FSMCommonState;
        static const std::vector<std::string> kKnown = {
            FSMCommonState::kMg2AppStateGetNetStatus,
            FSMCommonState::kMg2AppStateGetGameViewInfo,
            FSMCommonState::kMg2AppStateGetGameCfg,
            FSMCommonState::kMg2AppStateVibrate,
            FSMCommonState::kMg2AppStateGetSDKInfo,
            FSMCommonState::kMg2AppStateGetState,
            FSMCommonState::kMg2AppStateNotifyGameLoadStarted,
            FSMCommonState::kMg2AppStateNotifyGameLoadCompleted,
            FSMCommonState::kMg2AppStateNotifyGameStarted,
            FSMCommonState::kMg2AppStateSetDebug,
            FSMCommonState::kMg2AppStateMGLog,
            FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady,
            FSMCommonState::kMg2AppStateGameAsr,
            FSMCommonState::kMg2AppStateGameDestroyCompleted,
            FSMCommonState::kMg2AppStateLogin,
            FSMCommonState::kMg2AppStateExpireCode,
        };
        const std::string state = r.state.value_or("");
        const std::string what = "command " + state + " (ctx_id " + std::to_string(r.ctxId) + ")";
        if (state == FSMCommonState::kMg2AppStateGameDestroyCompleted) {
            destroyDue_ = 0;
            gameRunning_ = false;
        }
        // Game states and player states of the game's own vocabulary travel as they are; m2as- states are the
        // host's and must be among them.
        const bool own = r.cmd && *r.cmd == "player";
        if (!own && std::find(kKnown.begin(), kKnown.end(), state) == kKnown.end() &&
            (state.rfind("m2as-", 0) == 0 || state.rfind("a2ms-", 0) == 0 || state.empty())) {
            Lint("unknown state in " + what + mockapp::DidYouMean(state, kKnown));
        }
        if (!r.dataJson) return;
        for (const std::string& finding : Kor::MockApp::LintPayload(state, what, *r.dataJson)) Lint(finding);
    }

    bool gameRunning_ = false;
    long destroyDue_ = 0;
    std::map<int64_t, std::string> unanswered_;  // app events without an answer yet, by ctx id
};

// Passes on warnings and errors only.
class SeverityFilterSink final : public eng::LogSink {
  public:
    explicit SeverityFilterSink(std::shared_ptr<eng::LogSink> inner) : inner_(std::move(inner)) {}
    void Write(eng::LogSeverity severity, std::string_view message) override {
        if (severity != eng::LogSeverity::Info) inner_->Write(severity, message);
    }

  private:
    std::shared_ptr<eng::LogSink> inner_;
};

// Keeps the lines written since the last match, for wait-log (bounded: the oldest lines are dropped).
class LineWatch final : public eng::LogSink {
  public:
    static constexpr size_t kMaxLines = 200000;
    void Write(eng::LogSeverity, std::string_view message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(message);
        if (lines_.size() > kMaxLines) lines_.pop_front();
    }
    // True when a kept line contains text; that line and the ones before it are dropped.
    bool Consume(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return true;
            }
        }
        return false;
    }

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

// Counts what crossed the host boundary, for --summary. States are kept masked and printed escaped as the log
// writes them (a game's state cannot break the table or drive the terminal). An answer that cannot be read is
// counted with the commands, as a failed answer of "(unreadable)".
class Summary {
  public:
    void Add(const TraceRecord& r) {
        if (r.dir == TraceRecord::Dir::Log || r.dir == TraceRecord::Dir::Net) return;
        ++records_;
        if (r.dir == TraceRecord::Dir::SdkToApp) {
            if (r.name == MockAppTrace::kCallGameCommand)
                ++commands_[eng::MaskSecrets(r.state.value_or("(null)"))];
            else
                ++eventAnswers_[eng::MaskSecrets(r.state.value_or("(null)"))];
            return;
        }
        if (!r.json) return;
        try {
            if (r.name == MockAppTrace::kEntryAppEvent) {
                auto m = eng::FromJson<Kor::KorMGSDK::AppCustomCommandEventModel>(*r.json);
                ++events_[m ? eng::MaskSecrets(m->State()) : "(unreadable)"];
            } else {
                auto m = eng::FromJson<Kor::KorMGSDK::GameCustomCommandCallbackModel>(*r.json);
                auto& counts = answers_[m ? eng::MaskSecrets(m->State()) : "(unreadable)"];
                (m && m->IsSuccess() ? counts.first : counts.second)++;
            }
        } catch (const std::exception&) {
            if (r.name == MockAppTrace::kEntryAppEvent)
                ++events_["(unreadable)"];
            else
                ++answers_["(unreadable)"].second;
        }
    }

    void Print(std::FILE* out, long frames) const {
        std::fprintf(out, "\nmock host summary: %lld messages crossed the host boundary in %ld frames\n",
                     static_cast<long long>(records_), frames);

        std::fprintf(out,
                     "\n  game commands (sdk->app onGameCustomCommand) and answers (app->sdk "
                     "OnGameCustomCommandCallback)\n");
        std::fprintf(out, "    %-42s %6s %9s %7s\n", "state", "sent", "answered", "failed");
        int sent = 0, answered = 0, failed = 0;
        std::string unanswered;
        auto row = [&](const std::string& state, int n) {
            auto it = answers_.find(state);
            int ok = it == answers_.end() ? 0 : it->second.first;
            int bad = it == answers_.end() ? 0 : it->second.second;
            std::fprintf(out, "    %-42s %6d %9d %7d\n", eng::LogLineText(state).c_str(), n, ok + bad, bad);
            sent += n;
            answered += ok + bad;
            failed += bad;
            if (ok + bad < n) unanswered += " " + eng::LogLineText(state);
        };
        for (const auto& [state, n] : commands_) row(state, n);
        // Answers of no command that was sent (unreadable ones among them).
        for (const auto& [state, counts] : answers_)
            if (!commands_.count(state)) row(state, 0);
        std::fprintf(out, "    total: %d sent, %d answered (%d failed)%s%s\n", sent, answered, failed,
                     unanswered.empty() ? "" : "; not answered:", unanswered.c_str());

        std::fprintf(out,
                     "\n  app events (app->sdk OnAppCustomCommandEvent) and answers (sdk->app "
                     "onAppCustomCommandEventCallback)\n");
        std::fprintf(out, "    %-42s %6s %9s\n", "state", "sent", "answered");
        int events = 0, eventAnswers = 0;
        std::string unansweredEvents;
        for (const auto& [state, n] : events_) {
            auto it = eventAnswers_.find(state);
            int a = it == eventAnswers_.end() ? 0 : it->second;
            std::fprintf(out, "    %-42s %6d %9d\n", eng::LogLineText(state).c_str(), n, a);
            events += n;
            eventAnswers += a;
            if (a < n) unansweredEvents += " " + eng::LogLineText(state);
        }
        std::fprintf(out, "    total: %d sent, %d answered%s%s\n", events, eventAnswers,
                     unansweredEvents.empty() ? "" : "; not answered:", unansweredEvents.c_str());
        std::fflush(out);
    }

  private:
    int64_t records_ = 0;
    std::map<std::string, int> commands_, events_, eventAnswers_;
    std::map<std::string, std::pair<int, int>> answers_;
};

// Lines typed on standard input, read by a thread of their own and taken by the frame loop.
class StdinReader {
  public:
    void Start() {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            eof_ = true;
        }).detach();
    }
    // A line, or none; eof is set once input ended and every line was taken.
    std::optional<std::string> Take(bool& eof) {
        std::lock_guard<std::mutex> lock(mutex_);
        eof = false;
        if (!lines_.empty()) {
            std::string l = std::move(lines_.front());
            lines_.pop_front();
            return l;
        }
        eof = eof_;
        return std::nullopt;
    }

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    bool eof_ = false;
};

eng::Button* FindButton(const std::string& name) {
    eng::GameObject* go = eng::GameObject::Find(name);
    return go ? go->GetComponent<eng::Button>() : nullptr;
}

// " (did you mean ...?)" for a button name that does not exist: the nearest buttons, or the app event whose
// state holds a word of the name (there is no pause button: the event a2ms-notify-pause-game is raised with
// "event").
std::string ButtonHint(const std::string& name) {
    using Kor::MockApp::MockAppLaunchGame;
    std::vector<std::string> buttons(MockAppLaunchGame::kButtonNames.begin(),
                                     MockAppLaunchGame::kButtonNames.end());
    std::string hint = mockapp::DidYouMean(name, buttons);
    if (!hint.empty()) return hint;
    using Kor::KorMGSDK::FSMCommonState;
    for (const char* state :
         {FSMCommonState::kApp2MgStateNotifyPauseGame, FSMCommonState::kApp2MgStateNotifyResumeGame,
          FSMCommonState::kApp2MgStateNotifyNetStatus, FSMCommonState::kApp2MgStateUpdateCode}) {
        std::string_view rest = name;
        if (rest.rfind("btn_", 0) == 0) rest.remove_prefix(4);
        for (size_t at = 0; at <= rest.size();) {
            size_t end = rest.find('_', at);
            std::string_view word =
                rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (word.size() >= 4 && std::string_view(state).find(word) != std::string_view::npos)
                return std::string(" (no button raises that; did you mean the command: event ") + state +
                       " {}?)";
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
    return "";
}

// Runs the commands between frames.
class Runner {
  public:
    Runner(std::vector<ScriptCommand> commands, bool settleBetween, StdinReader* input, LineWatch* watch)
        : commands_(std::move(commands)), settleBetween_(settleBetween), input_(input), watch_(watch) {}

    // The end of standard input or of the commands does not end the run (--game): quit, --seconds or the
    // game's destroy does.
    void KeepRunning() { keepRunning_ = true; }

    // Called before every frame; true when the run is over (exitCode() tells how).
    bool Advance() {
        if (done_) return true;
        if (eng::Time::frameCount() < 2) return false;  // the panel and the SDK start on the first two frames
        while (!done_) {
            if (Waiting()) return false;
            std::optional<ScriptCommand> next = Next();
            if (!next) return done_;
            Execute(*next);
        }
        return true;
    }
    int exitCode() const { return exitCode_; }

  private:
    bool Waiting() {
        switch (wait_) {
            case Wait::None:
                return false;
            case Wait::Frames:
                if (eng::Time::frameCount() < targetFrame_) return true;
                break;
            case Wait::Seconds:
                if (eng::Time::time() < targetTime_) return true;
                break;
            case Wait::Log:
                if (watch_->Consume(waitText_)) break;
                if (eng::Time::realtimeSinceStartup() >= deadline_) {
                    Fail(kExitWaitLogTimeout, "line " + std::to_string(waitLine_) +
                                                  ": wait-log timed out: \"" + waitText_ +
                                                  "\" was not logged");
                    return true;
                }
                return true;
            case Wait::Settle:
                // Until no login-code request is in flight, then two more frames.
                if (eng::WebRequest::InFlightCount() > 0) {
                    targetFrame_ = eng::Time::frameCount() + 2;
                    return true;
                }
                if (eng::Time::frameCount() < targetFrame_) return true;
                break;
        }
        wait_ = Wait::None;
        return false;
    }

    std::optional<ScriptCommand> Next() {
        if (input_) {
            while (true) {
                bool eof = false;
                std::optional<std::string> line = input_->Take(eof);
                if (!line) {
                    if (eof && !keepRunning_) done_ = true;
                    return std::nullopt;
                }
                ++inputLine_;
                std::optional<mockapp::ScriptError> error;
                std::optional<ScriptCommand> cmd = mockapp::ParseScriptLine(*line, inputLine_, error);
                if (error) {
                    std::fprintf(stderr, "line %d: %s (type help for the commands)\n", error->line,
                                 error->message.c_str());
                    MockAppTrace::LogLine("refused",
                                          "line " + std::to_string(error->line) + ": " + error->message);
                    continue;
                }
                if (cmd) return cmd;
            }
        }
        if (index_ < commands_.size()) {
            if (settleBetween_ && index_ > 0 && !settled_) {
                settled_ = true;
                StartSettle();
                return std::nullopt;
            }
            settled_ = false;
            return commands_[index_++];
        }
        if (!finalSettle_) {
            finalSettle_ = true;
            StartSettle();
            return std::nullopt;
        }
        if (!keepRunning_) done_ = true;
        return std::nullopt;
    }

    void StartSettle() {
        wait_ = Wait::Settle;
        targetFrame_ = eng::Time::frameCount() + 2;
    }

    void Fail(int code, const std::string& message) {
        std::fprintf(stderr, "mockapp: %s\n", message.c_str());
        MockAppTrace::LogLine("refused", message);
        if (input_ && code == kExitBadInput) return;  // interactive: report and go on
        exitCode_ = code;
        done_ = true;
    }

    void Execute(const ScriptCommand& cmd) {
        switch (cmd.kind) {
            case ScriptCommand::Kind::Press:
                if (mockapp::PressButton(cmd.text) == mockapp::PressResult::NoSuchButton)
                    Fail(kExitBadInput, "line " + std::to_string(cmd.line) + ": no button named " + cmd.text +
                                            ButtonHint(cmd.text));
                return;
            case ScriptCommand::Kind::WaitFrames:
                wait_ = Wait::Frames;
                targetFrame_ = eng::Time::frameCount() + cmd.frames;
                return;
            case ScriptCommand::Kind::WaitSeconds:
                wait_ = Wait::Seconds;
                targetTime_ = eng::Time::time() + cmd.seconds;
                return;
            case ScriptCommand::Kind::WaitLog:
                wait_ = Wait::Log;
                waitText_ = cmd.text;
                waitLine_ = cmd.line;
                deadline_ = eng::Time::realtimeSinceStartup() + cmd.seconds;
                return;
            case ScriptCommand::Kind::Event:
                Kor::MockApp::MockAppKorFSTAPP::notifyStateChange(cmd.text, cmd.json);
                return;
            case ScriptCommand::Kind::Help:
                std::fputs(mockapp::ScriptHelp(), stdout);
                std::fputs(mockapp::ButtonAndEventHelp().c_str(), stdout);
                std::fflush(stdout);
                return;
            case ScriptCommand::Kind::Quit:
                done_ = true;
                return;
        }
    }

    enum class Wait { None, Frames, Seconds, Log, Settle };
    bool keepRunning_ = false;
    std::vector<ScriptCommand> commands_;
    size_t index_ = 0;
    bool settleBetween_;
    bool settled_ = false;
    bool finalSettle_ = false;
    StdinReader* input_;
    LineWatch* watch_;
    int inputLine_ = 0;
    Wait wait_ = Wait::None;
    long targetFrame_ = 0;
    double targetTime_ = 0;
    double deadline_ = 0;
    std::string waitText_;
    int waitLine_ = 0;
    bool done_ = false;
    int exitCode_ = kExitOk;
};

// "https://host:port" of a URL (everything before the path).
std::string BaseOf(const std::string& url) {
    size_t scheme = url.find("://");
    size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

bool IsHttpsUrl(const std::string& url) {
    return url.rfind("https://", 0) == 0 && url.size() > 8;
}

[[noreturn]] void Exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // What is left once the scene is gone (the SDK's process-wide state, runtimes, threads) goes with the
    // process.
    std::_Exit(code);
}

// A teardown that has not ended by its deadline ends the process with status 3.
class TeardownDeadline {
  public:
    TeardownDeadline(double seconds, double maxSeconds)
        : thread_([this, seconds, maxSeconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
                  return;
              std::fprintf(stderr, "mockapp: --max-seconds %g exceeded while the scene was torn down\n",
                           maxSeconds);
              Exit(kExitMaxSeconds);
          }) {}
    ~TeardownDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    TeardownDeadline(const TeardownDeadline&) = delete;
    TeardownDeadline& operator=(const TeardownDeadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The least time a teardown gets, also when the run itself used up --max-seconds.
constexpr double kMinTeardownSeconds = 2;

// Ends a run by destroying the scene in order, as the engine destroys it: the panel's destruction sends the
// destroy event for sample game 1, so the loaded game's destroy callback and Quit run. Deliveries still
// queued for a next frame are dropped (and counted in a warning). Bounded by what is left of --max-seconds.
void TearDownScene(double secondsLeft, double maxSeconds) {
    TeardownDeadline deadline(std::max(secondsLeft, kMinTeardownSeconds), maxSeconds);
    if (size_t queued = eng::QueuedDeliveries())
        eng::Log::Warning("mockapp quit: " + std::to_string(queued) +
                          " deliveries queued for the next frame are dropped");
    eng::Engine::Reset();
}

}  // namespace

int main(int argc, char** argv) {
    Kor::KorMGSDK::RegisterGameLauncher();
    CLI::App app{
        "mockapp: the mock host application. Loads and destroys the sample mini games, answers their "
        "commands and raises host events, driven by a script, by --press or from standard input."};
    std::string dataPath = KOR_DEFAULT_DATA_PATH;
    std::string scriptPath, tracePath, logPath, getCodeUrl, caFile;
    std::string appServerInfoUrl, gameLoginUrl, loginDiscoverUrl, staticHost;
    std::vector<std::string> presses;
    int fps = 60;
    double maxSeconds = 600;
    double luaCallBudget = 10;
    int logLevel = Kor::KorMGSDK::KorLogger::kLogLevelDebug;
    bool summary = false;
    std::string gameDir;
    double runSeconds = 0;
    bool strict = false, failOnError = false, logFrames = false;
    int answerDelay = 0;
    app.footer("\n" + mockapp::ButtonAndEventHelp());
    mockapp::PanelOptions panelOptions;  // --panel, --watch (MockAppPanelRun.h)
    mockapp::AddPanelOptions(app, panelOptions);
    mockapp::ClockOptions clockOptions;  // --fixed-step, --fast (MockAppClock.h)
    mockapp::AddClockOptions(app, clockOptions);
    auto* dataPathOption =
        app.add_option("--data-path", dataPath, "the engine's data path (holds the sample games)")
            ->capture_default_str();
    app.add_option(
        "--game", gameDir,
        "a game folder of your own (main.lua, or main.dll.bytes with KORCPP.dll.bytes): button 1 loads "
        "it, it is loaded at start, and the run goes on until quit, --seconds or the game's destroy");
    app.add_option("--seconds", runSeconds, "end the run (status 0) after this many seconds")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_flag(
        "--strict", strict,
        "protocol lint: warn about unknown command states, payloads that are not the JSON their state "
        "expects, app events the game registered no callback for, and destroys the game never completes");
    app.add_option("--answer-delay", answerDelay,
                   "answer game commands this many frames later instead of inside the call (default 0)")
        ->check(CLI::Range(0, 100000));
    app.add_flag("--fail-on-error", failOnError, "exit with status 6 when an error line was logged");
    app.add_flag("--log-frames", logFrames, "prefix every line of --log-file with the frame and a tab");
    app.add_option("--script", scriptPath, "run the commands of this file")->check(CLI::ExistingFile);
    app.add_option("--press", presses, "press this button (repeatable, in order)");
    app.add_option("--trace", tracePath, "write the protocol trace (JSON Lines) to this file");
    std::string netStatsPath;
    app.add_option("--net-stats", netStatsPath,
                   "write the games' network traffic at exit (netdemo's --stats form) to this file");
    app.add_option("--log-file", logPath, "write the log (severity, tab, message) to this file");
    app.add_option("--get-code-url", getCodeUrl,
                   "login-code endpoint (https); when given, the embedded service is not started "
                   "[env KOR_MOCKAPP_GET_CODE_URL]");
    app.add_option("--ca-file", caFile,
                   "extra certificate authorities (PEM) for the login-code endpoint "
                   "[env KOR_MOCKAPP_CA_FILE]");
    app.add_option("--app-server-info-url", appServerInfoUrl,
                   "app-server-info endpoint [env KOR_MOCKAPP_APP_SERVER_INFO_URL]");
    app.add_option("--game-login-url", gameLoginUrl,
                   "game login endpoint, scheme and host [env KOR_MOCKAPP_GAME_LOGIN_URL]");
    app.add_option("--login-discover-url", loginDiscoverUrl,
                   "login-discover endpoint [env KOR_MOCKAPP_LOGIN_DISCOVER_URL]");
    app.add_option("--static-host", staticHost,
                   "scheme and host of the robot pictures [env KOR_MOCKAPP_STATIC_HOST]");
    app.add_option("--fps", fps, "frames per second")->check(CLI::Range(1, 1000))->capture_default_str();
    app.add_option("--max-seconds", maxSeconds, "exit with status 3 after this many seconds")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    app.add_option("--lua-call-budget", luaCallBudget,
                   "a call into a Lua game that runs longer raises a Lua error in the game (seconds, 0 = no "
                   "budget; a budget runs the game without the JIT compiler)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    std::string checkAssembly;
    app.add_option("--check-assembly", checkAssembly,
                   "only check this C# game assembly as a contained game's load does (status 0 passes, 1 "
                   "refused)")
        ->check(CLI::ExistingFile);
    double maxCallSeconds = 60;
    app.add_option("--max-call-seconds", maxCallSeconds,
                   "exit with status 3 when one frame (a game call that never returns) runs this long, also "
                   "under --panel and --watch")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    double csHeapCap = 1024;
    app.add_option(
           "--cs-heap-cap", csHeapCap,
           "the most memory all C# games together may hold (MB, 0 = no cap; the runtime's GC takes one "
           "limit per process); past it allocations throw OutOfMemoryException in the game")
        ->check(CLI::Range(0.0, 1048576.0))
        ->capture_default_str();
    std::string gameTrust = "contained";
    app.add_option("--game-trust", gameTrust,
                   "contained: games run inside the host's limits (no programs, native code or files outside "
                   "their folders); full: games may use everything their runtime offers")
        ->check(CLI::IsMember({"contained", "full"}))
        ->capture_default_str();
    double luaMemoryCap = 512;
    app.add_option(
           "--lua-memory-cap", luaMemoryCap,
           "the most memory a Lua game may allocate (MB, 0 = no cap); past it allocations fail as out "
           "of memory inside the game")
        ->check(CLI::Range(0.0, 1048576.0))
        ->capture_default_str();
    app.add_option("--log-level", logLevel, "SDK log level, 2 (verbose) to 7 (silent)")
        ->check(CLI::Range(2, 7))
        ->capture_default_str();
    app.add_flag("--summary", summary,
                 "print a summary of what crossed the host boundary at the end (the console then shows only "
                 "warnings and errors)");
    // --replay: the host side of a recorded trace against the game (MockAppReplay.h).
    mockapp::ReplayOptions replay;
    app.add_option("--replay", replay.tracePath,
                   "replay the host side of this trace and compare what the game sends with it (status 5 on "
                   "a difference)")
        ->check(CLI::ExistingFile)
        ->excludes(app.get_option("--script"), app.get_option("--press"), app.get_option("--panel"),
                   app.get_option("--watch"));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitBadInput;
    }
    hotfix::Runtime::SetHeapLimit(static_cast<size_t>(csHeapCap * 1048576.0));
    if (!checkAssembly.empty()) Exit(mockapp::CheckAssembly(checkAssembly));  // the runtime is left to the OS
    mockapp::ApplyPanelDefaults(app, panelOptions, maxSeconds);
    if (!mockapp::ApplyClockOptions(clockOptions, !replay.tracePath.empty(), fps)) return kExitBadInput;

    // Log: console (and file). The engine log masks registered secrets before any sink sees a line.
    eng::Log::ClearSinks();
    std::shared_ptr<eng::LogSink> console = std::make_shared<eng::ConsoleSink>();
    if (summary) console = std::make_shared<SeverityFilterSink>(console);
    eng::Log::AddSink(console);
    if (!logPath.empty()) {
        if (std::FILE* f = std::fopen(logPath.c_str(), "w")) std::fclose(f);  // a fresh log per run
        try {
            if (logFrames)
                eng::Log::AddSink(std::make_shared<FramedFileSink>(logPath));
            else
                eng::Log::AddSink(std::make_shared<eng::FileSink>(logPath));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mockapp: %s\n", e.what());
            return kExitStartFailure;
        }
    }
    auto watch = std::make_shared<LineWatch>();
    eng::Log::AddSink(watch);
    auto logToTrace = std::make_shared<LogToTrace>();
    eng::Log::AddSink(logToTrace);

    // The data path and the game folder are checked before anything runs.
    {
        std::error_code ec;
        if (!std::filesystem::is_directory(dataPath, ec)) {
            if (dataPathOption->count() > 0) {
                std::fprintf(stderr, "mockapp: --data-path %s is not a directory\n", dataPath.c_str());
                return kExitBadInput;
            }
            if (gameDir.empty())
                eng::Log::Warning("mockapp: the data path " + dataPath +
                                  " is not a directory: the sample games cannot be loaded");
        }
    }
    if (!gameDir.empty()) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(gameDir, ec);
        auto has = [&](const char* file) { return std::filesystem::is_regular_file(dir / file, ec); };
        if (!std::filesystem::is_directory(dir, ec)) {
            std::fprintf(stderr, "mockapp: --game %s is not a directory\n", gameDir.c_str());
            return kExitBadInput;
        }
        if (!has("main.lua") && !has("main.dll.bytes")) {
            bool sources = false;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                if (e.path().extension() == ".cs") sources = true;
            std::fprintf(stderr, "mockapp: --game %s holds neither main.lua nor main.dll.bytes%s\n",
                         gameDir.c_str(),
                         sources ? ": it has C# sources, build it first (korgame build DIR)" : "");
            return kExitBadInput;
        }
        if (has("main.dll.bytes") && !has("main.lua") && !has("KORCPP.dll.bytes")) {
            std::fprintf(stderr,
                         "mockapp: --game %s has main.dll.bytes but no KORCPP.dll.bytes (korgame build DIR "
                         "stages it)\n",
                         gameDir.c_str());
            return kExitBadInput;
        }
        std::string path = dir.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        Kor::MockApp::MockAppLaunchGame::SetGameFolder(path);
    }
    Kor::MockApp::MockAppKorFSMMG::SetAnswerDelayFrames(answerDelay);
    Kor::KorMGSDK::KorLogger::setLogLevel(logLevel);

    // Commands.
    std::vector<ScriptCommand> commands;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "mockapp: cannot read %s\n", scriptPath.c_str());
            return kExitBadInput;
        }
        mockapp::ScriptError error;
        if (!mockapp::ParseScript(text.str(), commands, error)) {
            std::fprintf(stderr, "mockapp: %s:%d: %s\n", scriptPath.c_str(), error.line,
                         error.message.c_str());
            return kExitBadInput;
        }
    }
    for (const std::string& name : presses) {
        ScriptCommand cmd;
        cmd.kind = ScriptCommand::Kind::Press;
        cmd.text = name;
        commands.push_back(cmd);
    }
    const bool interactive = scriptPath.empty() && presses.empty();
    // With --game the game is loaded first (the press and its login-code fetch), then the script, the presses
    // or standard input run.
    std::vector<ScriptCommand> startCommands;
    if (!gameDir.empty()) {
        ScriptCommand load;
        load.kind = ScriptCommand::Kind::Press;
        load.text = "btn_load_mg1";
        startCommands.push_back(load);
    }

    // Configuration: environment first, then the command line.
    using Kor::MockApp::MockAppCfg;
    MockAppCfg::ApplyEnvironment();
    if (!getCodeUrl.empty()) MockAppCfg::kGetCodeUrl = getCodeUrl;
    if (!caFile.empty()) MockAppCfg::kGetCodeCaFile = caFile;
    if (!appServerInfoUrl.empty()) MockAppCfg::kAppServerInfoUrl = appServerInfoUrl;
    if (!gameLoginUrl.empty()) MockAppCfg::kGameLoginUrl = gameLoginUrl;
    if (!loginDiscoverUrl.empty()) MockAppCfg::kGameLoginDiscoverUrl = loginDiscoverUrl;
    if (!staticHost.empty()) MockAppCfg::kStaticContentHost = staticHost;
    if (!MockAppCfg::kGetCodeUrl.empty() && !IsHttpsUrl(MockAppCfg::kGetCodeUrl)) {
        std::fprintf(stderr, "mockapp: the login-code endpoint must be an https URL: %s\n",
                     MockAppCfg::kGetCodeUrl.c_str());
        return kExitBadInput;
    }
    if (const auto t = eng::EnvironmentValue("KOR_TEST_GET_CODE_TIMEOUT")) {
        int seconds = std::atoi(t->c_str());
        if (seconds > 0) {
            Kor::MockApp::MockAppHttpAPI::SetTimeoutOverride(seconds);
            eng::Log::Warning("test hook: login-code time-out " + std::to_string(seconds) + " s");
        }
    }

    if (!replay.tracePath.empty()) {
        replay.writeTracePath = tracePath;
        replay.gameFolder = Kor::MockApp::MockAppLaunchGame::GameFolder();
        replay.dataPath = dataPath;
        replay.fps = fps;
        replay.maxSeconds = maxSeconds;
        replay.luaCallBudget = luaCallBudget;
        replay.clock = clockOptions.clock();
        replay.clockGiven = clockOptions.given();
        Exit(mockapp::RunReplay(replay));
    }

    Kor::MockApp::MockAppCodeService service;
    if (MockAppCfg::kGetCodeUrl.empty()) {
        std::string hookError;
        auto options = Kor::MockApp::MockAppCodeService::FaultOptionsFromEnvironment(&hookError);
        if (!hookError.empty()) {
            std::fprintf(stderr, "mockapp: %s\n", hookError.c_str());
            return kExitBadInput;
        }
        if (options) eng::Log::Warning("test hook: login-code service fault injection active");
        if (!service.Start(options.value_or(Kor::MockApp::MockAppCodeService::Options()))) {
            std::fprintf(stderr, "mockapp: the login-code service did not start: %s\n",
                         service.error().c_str());
            return kExitStartFailure;
        }
        MockAppCfg::kGetCodeCaPem = service.caPem();
        MockAppCfg::UseLocalService(service.baseUrl());
        eng::Log::Info("mockapp login-code service at " + MockAppCfg::kGetCodeUrl);
    } else {
        MockAppCfg::UseLocalService(BaseOf(MockAppCfg::kGetCodeUrl));
    }

    // Trace and summary.
    std::unique_ptr<Kor::MockApp::TraceFileWriter> trace;
    if (!tracePath.empty()) {
        try {
            trace = std::make_unique<Kor::MockApp::TraceFileWriter>(tracePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mockapp: %s\n", e.what());
            return kExitStartFailure;
        }
    }
    Summary counts;
    int summarySink = summary ? MockAppTrace::AddSink([&counts](const TraceRecord& r) { counts.Add(r); }) : 0;
    StrictLint lint;
    int lintSink = strict ? MockAppTrace::AddSink([&lint](const TraceRecord& r) { lint.OnRecord(r); }) : 0;
    mockapp::PanelRun panel(panelOptions);
    // With --game the run ends when the game reports its destroy complete (once its answer went out), unless
    // the panel or the watcher keep it going.
    bool gameDestroyed = false;
    int destroySink =
        gameDir.empty() || panel.KeepsRunning()
            ? 0
            : MockAppTrace::AddSink([&gameDestroyed](const TraceRecord& r) {
                  if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallGameCommand &&
                      r.state == std::string(Kor::KorMGSDK::FSMCommonState::kMg2AppStateGameDestroyCompleted))
                      gameDestroyed = true;
              });

    // The world: the panel scene.
    eng::Engine::Reset();
    eng::Application::setDataPath(dataPath);
    LuaConst::callBudgetSeconds() = luaCallBudget;  // after the paths: LuaConst reads them on first use
    LuaConst::gameTrust() = ParseGameTrust(gameTrust).value_or(GameTrust::Contained);
    LuaConst::memoryLimitBytes() = static_cast<size_t>(luaMemoryCap * 1048576.0);
    Kor::MockApp::RegisterMockAppScenes();
    eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex);

    // Every pressed button must exist.
    for (const ScriptCommand& cmd : commands) {
        if (cmd.kind != ScriptCommand::Kind::Press || FindButton(cmd.text)) continue;
        std::string message;
        if (cmd.line > 0)
            message = scriptPath + ":" + std::to_string(cmd.line) + ": no button named " + cmd.text +
                      ButtonHint(cmd.text);
        else
            message = "--press " + cmd.text + ": no button named " + cmd.text + ButtonHint(cmd.text);
        std::fprintf(stderr, "mockapp: %s\n", message.c_str());
        MockAppTrace::LogLine("refused", message);
        service.Stop();
        Exit(kExitBadInput);
    }

    if (!panel.Start()) {
        service.Stop();
        Exit(kExitStartFailure);
    }

    StdinReader reader;
    if (interactive) {
        std::fputs(mockapp::ScriptHelp(), stdout);
        std::fflush(stdout);
        reader.Start();
    }
    Runner runner(std::move(commands), !presses.empty() && scriptPath.empty(),
                  interactive ? &reader : nullptr, watch.get());
    std::optional<Runner> starter;  // --game: the load, before the script, the presses or standard input
    if (!startCommands.empty()) starter.emplace(std::move(startCommands), false, nullptr, watch.get());
    // With --game or --seconds the end of the commands does not end the run: the game's routines go on until
    // quit, --seconds or the game's destroy.
    if (!gameDir.empty() || runSeconds > 0 || panel.KeepsRunning()) runner.KeepRunning();
    const double start = eng::Time::realtimeSinceStartup();
    char bound[64];
    std::snprintf(bound, sizeof bound, "--max-seconds %g", maxSeconds);
    mockapp::Watchdog::Start(maxSeconds, kExitMaxSeconds, bound);
    if (maxCallSeconds < maxSeconds) mockapp::Watchdog::LimitFrames(maxCallSeconds, kExitMaxSeconds);
    int exitCode = kExitOk;
    long destroyedAt = 0;
    Kor::MockApp::NetTrace netTrace;
    eng::Engine::Run(fps, [&] {
        mockapp::Watchdog::Beat();
        gFrame = eng::Time::frameCount();
        logToTrace->Flush();
        netTrace.Tick();
        Kor::MockApp::MockAppKorFSMMG::SendDueAnswers();
        if (strict) lint.Tick(eng::Time::frameCount());
        if (runSeconds > 0 && mockapp::RunSeconds(start) >= runSeconds) {
            char text[64];
            std::snprintf(text, sizeof text, "mockapp: --seconds %g reached", runSeconds);
            eng::Log::Info(text);
            return true;
        }
        if (gameDestroyed) {
            // A few frames for the answer and the game's last routines, then the run ends.
            if (destroyedAt == 0) destroyedAt = eng::Time::frameCount();
            if (eng::Time::frameCount() - destroyedAt >= 3) {
                eng::Log::Info("mockapp: the game completed its destroy; the run ends");
                return true;
            }
        }
        if (eng::Time::realtimeSinceStartup() - start > maxSeconds) {
            std::fprintf(stderr, "mockapp: --max-seconds %g exceeded\n", maxSeconds);
            exitCode = kExitMaxSeconds;
            return true;
        }
        if (panel.Tick()) return true;  // the page's quit
        if (starter) {
            if (!starter->Advance()) return false;
            if (starter->exitCode() != kExitOk) {
                exitCode = starter->exitCode();
                return true;
            }
            starter.reset();
        }
        if (runner.Advance()) {
            exitCode = runner.exitCode();
            return true;
        }
        return false;
    });

    const long frames = eng::Time::frameCount();
    const double engineSeconds = eng::Time::time();
    TearDownScene(start + maxSeconds - eng::Time::realtimeSinceStartup(), maxSeconds);
    netTrace.Tick();  // what the teardown closed
    if (!netStatsPath.empty() && !Kor::MockApp::NetTrace::WriteStats(netStatsPath, engineSeconds)) {
        std::fprintf(stderr, "mockapp: cannot write %s\n", netStatsPath.c_str());
        if (exitCode == kExitOk) exitCode = kExitStartFailure;
    }
    panel.Stop();
    logToTrace->Flush();
    if (size_t left = Kor::MockApp::MockAppKorFSMMG::PendingAnswers())
        eng::Log::Warning("mockapp quit: " + std::to_string(left) +
                          " delayed answers were not sent (--answer-delay)");
    if (strict) lint.Finish();
    if (lintSink) MockAppTrace::RemoveSink(lintSink);
    if (destroySink) MockAppTrace::RemoveSink(destroySink);
    if (failOnError && exitCode == kExitOk && logToTrace->errors() > 0) {
        std::fprintf(stderr, "mockapp: --fail-on-error: %d error lines were logged\n", logToTrace->errors());
        exitCode = kExitErrorLogged;
    }
    if (summary) counts.Print(stdout, frames);
    if (summarySink)
        MockAppTrace::RemoveSink(summarySink);  // counts ends with main; what comes after may still trace
    service.Stop();
    trace.reset();
    Exit(exitCode);
}
