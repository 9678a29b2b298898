/*
 * Carries one run from the parsed options to the process exit. Log, folders, commands and
 * configuration are settled first, and a step whose status is not kExitOk ends the run; an
 * assembly check or a replay branches off early. Then the login-code service, the trace with its
 * sinks and the panel scene are set up, and a per-frame callback drives the panel, the starter
 * commands and the main runner until one of them or a limit ends the loop. The shutdown order
 * matters: sinks stay registered through the scene teardown so they see what it traces.
 */
#include "MockAppRun.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "MockAppCheckAssembly.h"
#include "MockAppClock.h"
#include "MockAppExit.h"
#include "MockAppLogSinks.h"
#include "MockAppPanelRun.h"
#include "MockAppPress.h"
#include "MockAppReplay.h"
#include "MockAppRunner.h"
#include "MockAppScript.h"
#include "MockAppStdinReader.h"
#include "MockAppStrictLint.h"
#include "MockAppSummary.h"
#include "MockAppTeardown.h"
#include "MockAppWatchdog.h"
#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppCodeService.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppKorFSMMG.h"
#include "mockapp/MockAppLaunchGame.h"
#include "mockapp/MockAppNetTrace.h"
#include "mockapp/MockAppScene.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Environment.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "platform/hotfix/Runtime.h"
#include "platform/lua/LuaConst.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"

namespace mockapp {

namespace {

using Kor::MockApp::MockAppCfg;
using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;

// "https://host:port" of a URL (everything before the path).
std::string BaseOf(const std::string& url) {
    size_t scheme = url.find("://");
    size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

// The prefix is 8 characters long, so a size above 8 demands at least one character after it. The
// match is case-sensitive.
bool IsHttpsUrl(const std::string& url) {
    return url.rfind("https://", 0) == 0 && url.size() > 8;
}

// Log: console (and file). The engine log masks registered secrets before any sink sees a line. Besides
// them, the lines wait-log looks through (watch) and the log in the trace (logToTrace).
int StartLog(const Options& o, std::shared_ptr<LineWatch>& watch, std::shared_ptr<LogToTrace>& logToTrace) {
    eng::Log::ClearSinks();
    std::shared_ptr<eng::LogSink> console = std::make_shared<eng::ConsoleSink>();
    // The filter wraps the console sink alone; the log file, the line watch and the trace sink are
    // added beside it and do not pass through it.
    if (o.summary) console = std::make_shared<SeverityFilterSink>(console);
    eng::Log::AddSink(console);
    if (!o.logPath.empty()) {
        if (std::FILE* f = std::fopen(o.logPath.c_str(), "w")) std::fclose(f);  // a fresh log per run
        // An exception from either sink's constructor becomes a start failure here instead of
        // leaving Run.
        try {
            if (o.logFrames)
                eng::Log::AddSink(std::make_shared<FramedFileSink>(o.logPath));
            else
                eng::Log::AddSink(std::make_shared<eng::FileSink>(o.logPath));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mockapp: %s\n", e.what());
            return kExitStartFailure;
        }
    }
    watch = std::make_shared<LineWatch>();
    eng::Log::AddSink(watch);
    // Created even when no trace is written, because its error count also decides --fail-on-error
    // at the end of Run.
    logToTrace = std::make_shared<LogToTrace>();
    eng::Log::AddSink(logToTrace);
    return kExitOk;
}

// The data path and the game folder are checked before anything runs.
int CheckFolders(const Options& o) {
    {
        std::error_code ec;
        // The error_code overload does not throw: a path that is missing or cannot be examined
        // simply counts as no directory.
        if (!std::filesystem::is_directory(o.dataPath, ec)) {
            // count() tells a path given on the command line from the default. A bad given path is
            // an error; a bad default only warns, and only without --game, since a game folder of
            // its own does not need the sample games.
            if (o.dataPathOption->count() > 0) {
                std::fprintf(stderr, "mockapp: --data-path %s is not a directory\n", o.dataPath.c_str());
                return kExitBadInput;
            }
            if (o.gameDir.empty())
                eng::Log::Warning("mockapp: the data path " + o.dataPath +
                                  " is not a directory: the sample games cannot be loaded");
        }
    }
    if (!o.gameDir.empty()) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::absolute(o.gameDir, ec);
        auto has = [&](const char* file) { return std::filesystem::is_regular_file(dir / file, ec); };
        if (!std::filesystem::is_directory(dir, ec)) {
            std::fprintf(stderr, "mockapp: --game %s is not a directory\n", o.gameDir.c_str());
            return kExitBadInput;
        }
        if (!has("main.lua") && !has("main.dll.bytes")) {
            // C# sources do not make the folder acceptable; they only add the build advice to the
            // message.
            bool sources = false;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                if (e.path().extension() == ".cs") sources = true;
            std::fprintf(stderr, "mockapp: --game %s holds neither main.lua nor main.dll.bytes%s\n",
                         o.gameDir.c_str(),
                         sources ? ": it has C# sources, build it first (korgame build DIR)" : "");
            return kExitBadInput;
        }
        // main.lua takes precedence: when it is present, a missing KORCPP.dll.bytes does not
        // matter, even with main.dll.bytes beside it.
        if (has("main.dll.bytes") && !has("main.lua") && !has("KORCPP.dll.bytes")) {
            std::fprintf(stderr,
                         "mockapp: --game %s has main.dll.bytes but no KORCPP.dll.bytes (korgame build DIR "
                         "stages it)\n",
                         o.gameDir.c_str());
            return kExitBadInput;
        }
        // Started in /work, --game ./g1/ becomes /work/./g1/, then /work/g1/ and, with the slash
        // stripped, /work/g1. The size test below keeps the root folder from shrinking to an empty
        // string.
        std::string path = dir.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        Kor::MockApp::MockAppLaunchGame::SetGameFolder(path);
    }
    return kExitOk;
}

// The commands of --script, then those of --press.
int ReadCommands(const Options& o, std::vector<ScriptCommand>& commands) {
    if (!o.scriptPath.empty()) {
        std::ifstream in(o.scriptPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The test is on in, not on text: copying an empty file sets the fail bit of text only, so
        // an empty script still reaches ParseScript.
        if (!in) {
            std::fprintf(stderr, "mockapp: cannot read %s\n", o.scriptPath.c_str());
            return kExitBadInput;
        }
        ScriptError error;
        if (!ParseScript(text.str(), commands, error)) {
            std::fprintf(stderr, "mockapp: %s:%d: %s\n", o.scriptPath.c_str(), error.line,
                         error.message.c_str());
            return kExitBadInput;
        }
    }
    // These commands get no line number here. CheckButtons relies on that to blame --press instead
    // of a script line.
    for (const std::string& name : o.presses) {
        ScriptCommand cmd;
        cmd.kind = ScriptCommand::Kind::Press;
        cmd.text = name;
        commands.push_back(cmd);
    }
    return kExitOk;
}

// Configuration: environment first, then the command line.
int ApplyConfiguration(const Options& o) {
    MockAppCfg::ApplyEnvironment();
    if (!o.getCodeUrl.empty()) MockAppCfg::kGetCodeUrl = o.getCodeUrl;
    if (!o.caFile.empty()) MockAppCfg::kGetCodeCaFile = o.caFile;
    if (!o.appServerInfoUrl.empty()) MockAppCfg::kAppServerInfoUrl = o.appServerInfoUrl;
    if (!o.gameLoginUrl.empty()) MockAppCfg::kGameLoginUrl = o.gameLoginUrl;
    if (!o.loginDiscoverUrl.empty()) MockAppCfg::kGameLoginDiscoverUrl = o.loginDiscoverUrl;
    if (!o.staticHost.empty()) MockAppCfg::kStaticContentHost = o.staticHost;
    // Tested after both sources are merged, so a URL from the environment obeys the same rule as
    // one from the command line. An empty URL passes: it selects the embedded service in
    // StartCodeService.
    if (!MockAppCfg::kGetCodeUrl.empty() && !IsHttpsUrl(MockAppCfg::kGetCodeUrl)) {
        std::fprintf(stderr, "mockapp: the login-code endpoint must be an https URL: %s\n",
                     MockAppCfg::kGetCodeUrl.c_str());
        return kExitBadInput;
    }
    if (const auto t = eng::EnvironmentValue("KOR_TEST_GET_CODE_TIMEOUT")) {
        // atoi gives 0 for text that does not start with a number, so such a value is ignored just
        // like zero or a negative one.
        int seconds = std::atoi(t->c_str());
        if (seconds > 0) {
            Kor::MockApp::MockAppHttpAPI::SetTimeoutOverride(seconds);
            eng::Log::Warning("test hook: login-code time-out " + std::to_string(seconds) + " s");
        }
    }
    return kExitOk;
}

// The embedded login-code service, unless an outside endpoint was given.
int StartCodeService(Kor::MockApp::MockAppCodeService& service) {
    if (MockAppCfg::kGetCodeUrl.empty()) {
        std::string hookError;
        auto options = Kor::MockApp::MockAppCodeService::FaultOptionsFromEnvironment(&hookError);
        // A malformed fault setting stops the run instead of starting the service without the
        // fault that was asked for.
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
        // Taken after Start has succeeded, and before anything in the scene can ask for a login
        // code.
        MockAppCfg::kGetCodeCaPem = service.caPem();
        MockAppCfg::UseLocalService(service.baseUrl());
        eng::Log::Info("mockapp login-code service at " + MockAppCfg::kGetCodeUrl);
    } else {
        // Only scheme, host and port are passed on; BaseOf drops the path of the login-code
        // endpoint.
        MockAppCfg::UseLocalService(BaseOf(MockAppCfg::kGetCodeUrl));
    }
    return kExitOk;
}

// Every pressed button must exist: false (the first missing one reported) when one does not.
bool CheckButtons(const std::vector<ScriptCommand>& commands, const std::string& scriptPath) {
    for (const ScriptCommand& cmd : commands) {
        // FindButton searches live objects, so this check has to run after the panel scene is
        // loaded. Commands of other kinds are passed over.
        if (cmd.kind != ScriptCommand::Kind::Press || FindButton(cmd.text)) continue;
        std::string message;
        if (cmd.line > 0)
            message = scriptPath + ":" + std::to_string(cmd.line) + ": no button named " + cmd.text +
                      ButtonHint(cmd.text);
        else
            message = "--press " + cmd.text + ": no button named " + cmd.text + ButtonHint(cmd.text);
        std::fprintf(stderr, "mockapp: %s\n", message.c_str());
        // Also written to the trace, so a trace without any game texts still shows why the run was
        // refused.
        MockAppTrace::LogLine("refused", message);
        return false;
    }
    return true;
}

}  // namespace

// Early failures return their status to the caller, but once the scene is loaded the run ends
// through Exit. Exit stands where a return would, so whatever needs an orderly close, such as the
// service and the trace, is closed by hand before it.
int Run(const CLI::App& app, Options& o) {
    // The cap is given in units of 1048576 bytes and may be fractional: 1.5 gives 1572864. It is
    // set ahead of the assembly check so that it holds there too.
    hotfix::Runtime::SetHeapLimit(static_cast<size_t>(o.csHeapCap * 1048576.0));
    if (!o.checkAssembly.empty()) Exit(CheckAssembly(o.checkAssembly));  // the runtime is left to the OS
    ApplyPanelDefaults(app, o.panel, o.maxSeconds);
    if (!ApplyClockOptions(o.clock, !o.replay.tracePath.empty(), o.fps)) return kExitBadInput;

    std::shared_ptr<LineWatch> watch;
    std::shared_ptr<LogToTrace> logToTrace;
    // The log comes before the other steps because CheckFolders and ApplyConfiguration may already
    // log warnings.
    if (int status = StartLog(o, watch, logToTrace); status != kExitOk) return status;
    if (int status = CheckFolders(o); status != kExitOk) return status;
    Kor::MockApp::MockAppKorFSMMG::SetAnswerDelayFrames(o.answerDelay);
    Kor::KorMGSDK::KorLogger::setLogLevel(o.logLevel);

    std::vector<ScriptCommand> commands;
    if (int status = ReadCommands(o, commands); status != kExitOk) return status;
    // --game alone still counts as interactive: its load is a start command, and standard input
    // supplies what follows.
    const bool interactive = o.scriptPath.empty() && o.presses.empty();
    // With --game the game is loaded first (the press and its login-code fetch), then the script, the presses
    // or standard input run.
    std::vector<ScriptCommand> startCommands;
    if (!o.gameDir.empty()) {
        ScriptCommand load;
        load.kind = ScriptCommand::Kind::Press;
        load.text = "btn_load_mg1";
        startCommands.push_back(load);
    }
    if (int status = ApplyConfiguration(o); status != kExitOk) return status;

    // Two traces are in play: o.replay.tracePath is read, o.tracePath is written. The branch comes
    // before StartCodeService because a replay feeds recorded answers and fetches no login code.
    // The game folder is the normalised one that CheckFolders stored.
    if (!o.replay.tracePath.empty()) {
        o.replay.writeTracePath = o.tracePath;
        o.replay.gameFolder = Kor::MockApp::MockAppLaunchGame::GameFolder();
        o.replay.dataPath = o.dataPath;
        o.replay.fps = o.fps;
        o.replay.maxSeconds = o.maxSeconds;
        o.replay.luaCallBudget = o.luaCallBudget;
        o.replay.clock = o.clock.clock();
        o.replay.clockGiven = o.clock.given();
        Exit(RunReplay(o.replay));
    }

    Kor::MockApp::MockAppCodeService service;
    if (int status = StartCodeService(service); status != kExitOk) return status;

    // Trace and summary.
    std::unique_ptr<Kor::MockApp::TraceFileWriter> trace;
    if (!o.tracePath.empty()) {
        try {
            trace = std::make_unique<Kor::MockApp::TraceFileWriter>(o.tracePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mockapp: %s\n", e.what());
            return kExitStartFailure;
        }
    }
    Summary counts;
    // A sink number of 0 means that none was added, which the removals at the end test for. The
    // callbacks hold references to locals of Run, so the sinks must not outlive them.
    int summarySink =
        o.summary ? MockAppTrace::AddSink([&counts](const TraceRecord& r) { counts.Add(r); }) : 0;
    StrictLint lint;
    int lintSink = o.strict ? MockAppTrace::AddSink([&lint](const TraceRecord& r) { lint.OnRecord(r); }) : 0;
    PanelRun panel(o.panel);
    // With --game the run ends when the game reports its destroy complete (once its answer went out), unless
    // the panel or the watcher keep it going.
    bool gameDestroyed = false;
    // The sink only raises a flag. Acting on it is left to the frame callback, so the call that
    // reported the destroy can return and be answered first.
    int destroySink =
        o.gameDir.empty() || panel.KeepsRunning()
            ? 0
            : MockAppTrace::AddSink([&gameDestroyed](const TraceRecord& r) {
                  if (r.dir == TraceRecord::Dir::SdkToApp && r.name == MockAppTrace::kCallGameCommand &&
                      r.state == std::string(Kor::KorMGSDK::FSMCommonState::kMg2AppStateGameDestroyCompleted))
                      gameDestroyed = true;
              });

    // The world: the panel scene.
    eng::Engine::Reset();
    eng::Application::setDataPath(o.dataPath);
    LuaConst::callBudgetSeconds() = o.luaCallBudget;  // after the paths: LuaConst reads them on first use
    // A trust text that ParseGameTrust does not recognise falls back to Contained.
    LuaConst::gameTrust() = ParseGameTrust(o.gameTrust).value_or(GameTrust::Contained);
    LuaConst::memoryLimitBytes() = static_cast<size_t>(o.luaMemoryCap * 1048576.0);
    Kor::MockApp::RegisterMockAppScenes();
    eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex);
    // Runs before the panel and the frame loop start, so a misspelt name in the last command is
    // reported before the first one has any effect.
    if (!CheckButtons(commands, o.scriptPath)) {
        service.Stop();
        Exit(kExitBadInput);
    }

    if (!panel.Start()) {
        service.Stop();
        Exit(kExitStartFailure);
    }

    // Declared ahead of runner, which is handed a pointer to it, and started only when standard
    // input is the source of commands.
    StdinReader reader;
    if (interactive) {
        std::fputs(ScriptHelp(), stdout);
        std::fflush(stdout);
        reader.Start();
    }
    Runner runner(std::move(commands), !o.presses.empty() && o.scriptPath.empty(),
                  interactive ? &reader : nullptr, watch.get());
    std::optional<Runner> starter;  // --game: the load, before the script, the presses or standard input
    if (!startCommands.empty()) starter.emplace(std::move(startCommands), false, nullptr, watch.get());
    // With --game or --seconds the end of the commands does not end the run: the game's routines go on until
    // quit, --seconds or the game's destroy.
    if (!o.gameDir.empty() || o.runSeconds > 0 || panel.KeepsRunning()) runner.KeepRunning();
    // The common origin for --seconds, --max-seconds and the time left to the teardown.
    const double start = eng::Time::realtimeSinceStartup();
    char bound[64];
    std::snprintf(bound, sizeof bound, "--max-seconds %g", o.maxSeconds);
    // The loop tests the same bound, but only between frames; the watchdog is there for a frame
    // that does not return.
    Watchdog::Start(o.maxSeconds, kExitMaxSeconds, bound);
    // A per-call limit at or above the whole run's bound would add nothing: with 600 for both, it
    // is left off.
    if (o.maxCallSeconds < o.maxSeconds) Watchdog::LimitFrames(o.maxCallSeconds, kExitMaxSeconds);
    int exitCode = kExitOk;
    long destroyedAt = 0;
    Kor::MockApp::NetTrace netTrace;
    eng::Engine::Run(o.fps, [&] {
        // First in the callback, so that a new frame is reported before any of its work can take
        // long.
        Watchdog::Beat();
        gFrame = eng::Time::frameCount();
        // Lines collected since the previous flush enter the trace ahead of the answers sent
        // further down.
        logToTrace->Flush();
        netTrace.Tick();
        Kor::MockApp::MockAppKorFSMMG::SendDueAnswers();
        if (o.strict) lint.Tick(eng::Time::frameCount());
        // A normal end: exitCode is left alone, whereas passing --max-seconds below sets a failure
        // status.
        if (o.runSeconds > 0 && RunSeconds(start) >= o.runSeconds) {
            char text[64];
            std::snprintf(text, sizeof text, "mockapp: --seconds %g reached", o.runSeconds);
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
        if (eng::Time::realtimeSinceStartup() - start > o.maxSeconds) {
            std::fprintf(stderr, "mockapp: --max-seconds %g exceeded\n", o.maxSeconds);
            exitCode = kExitMaxSeconds;
            return true;
        }
        if (panel.Tick()) return true;  // the page's quit
        if (starter) {
            // While the starter is busy the callback stops here, so no command of the runner can
            // overtake the game's load. A failed start ends the run with the starter's status.
            if (!starter->Advance()) return false;
            if (starter->exitCode() != kExitOk) {
                exitCode = starter->exitCode();
                return true;
            }
            // Once the starter is dropped, control falls through and the runner gets its first
            // turn in this same frame.
            starter.reset();
        }
        if (runner.Advance()) {
            exitCode = runner.exitCode();
            return true;
        }
        return false;
    });

    // Both values are read before the teardown, so the summary and the network statistics describe
    // the run itself.
    const long frames = eng::Time::frameCount();
    const double engineSeconds = eng::Time::time();
    // The teardown gets what is left of the bound: with a start at 2, a bound of 600 and the clock
    // at 50, that is 552 seconds. After an overrun the value is zero or negative.
    TearDownScene(start + o.maxSeconds - eng::Time::realtimeSinceStartup(), o.maxSeconds);
    netTrace.Tick();  // what the teardown closed
    if (!o.netStatsPath.empty() && !Kor::MockApp::NetTrace::WriteStats(o.netStatsPath, engineSeconds)) {
        std::fprintf(stderr, "mockapp: cannot write %s\n", o.netStatsPath.c_str());
        // A failed statistics file changes the status only when nothing else has failed; an
        // earlier failure keeps its code.
        if (exitCode == kExitOk) exitCode = kExitStartFailure;
    }
    panel.Stop();
    // The frame callback no longer runs, so lines logged during the teardown and the panel's stop
    // need this extra flush to reach the trace.
    logToTrace->Flush();
    // Answers held back by the delay go out from the frame callback only, so those not yet due
    // when the loop ended remain here.
    if (size_t left = Kor::MockApp::MockAppKorFSMMG::PendingAnswers())
        eng::Log::Warning("mockapp quit: " + std::to_string(left) +
                          " delayed answers were not sent (--answer-delay)");
    // Finish comes after the teardown, so the lint has also received the records traced there.
    if (o.strict) lint.Finish();
    if (lintSink) MockAppTrace::RemoveSink(lintSink);
    if (destroySink) MockAppTrace::RemoveSink(destroySink);
    // Logged errors turn a successful run into a failed one but do not replace a more specific
    // status.
    if (o.failOnError && exitCode == kExitOk && logToTrace->errors() > 0) {
        std::fprintf(stderr, "mockapp: --fail-on-error: %d error lines were logged\n", logToTrace->errors());
        exitCode = kExitErrorLogged;
    }
    if (o.summary) counts.Print(stdout, frames);
    if (summarySink)
        MockAppTrace::RemoveSink(summarySink);  // counts ends with main; what comes after may still trace
    service.Stop();
    // Closed after the service has stopped, so records traced up to that point can still be
    // written.
    trace.reset();
    Exit(exitCode);
}

}  // namespace mockapp
