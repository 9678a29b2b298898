// A short demo of the host bridge: a stand-in host answers a mini game's commands and raises events, and
// every text that crosses the bridge is printed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <deque>
#include <memory>

#include "platform/engine/Log.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSMAPP.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/NativeBridge.h"

using namespace Kor::KorMGSDK;

// Plays the host and the game in one process. The listeners act as the host and queue one answer
// per command, and the game sees those answers only when deliverAnswers runs. Answers and events
// are turned into JSON text, printed and parsed again, so the printed text is exactly what the SDK
// objects are given. Returns 0 after the scenario and 2 when the log file sink cannot be made.
int main(int argc, char** argv) {
    CLI::App app{"Shows the game-to-app commands and app-to-game events that cross the host bridge."};
    std::string logFile;
    int logLevel = KorLogger::kLogLevelAssert;
    app.add_option("--log-file", logFile, "also write the engine log to FILE (severity, tab, message)");
    app.add_option("--log-level", logLevel, "SDK log level, 2 (verbose) to 7 (silent)")
        ->check(CLI::Range(2, 7));
    // The macro returns from main on a parse error and on --help, so nothing below runs in those
    // cases.
    CLI11_PARSE(app, argc, argv);

    // Comes before the SDK objects are made, so that messages logged from then on can reach the
    // file as well.
    if (!logFile.empty()) {
        try {
            eng::Log::AddSink(std::make_shared<eng::FileSink>(logFile));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bridge_demo: %s\n", e.what());
            return 2;
        }
    }
    KorLogger::setLogLevel(logLevel);

    KorFSTMG commands;
    KorFSMAPP events;
    // Answers wait here instead of being sent from inside the listener, so a command call has
    // returned before its callback runs, as with a host that answers later.
    std::deque<GameCustomCommandCallbackModel> pendingAnswers;
    // The first listener holds pendingAnswers by reference, so it must not be called after main
    // has returned.
    NativeBridge::SetListeners(
        [&](int64_t ctxId, const std::string& cmd, const std::string& param, const std::string& state,
            const std::string& dataJson) {
            std::printf("sdk->app  onGameCustomCommand(%lld, \"%s\", \"%s\", \"%s\", %s)\n",
                        static_cast<long long>(ctxId), cmd.c_str(), param.c_str(), state.c_str(),
                        dataJson.c_str());
            // Echoes the command's context id and state, so the answer can be tied to its command.
            // The body is the same fixed text whatever was asked.
            pendingAnswers.emplace_back(ctxId, true, state, R"({"ret_code":0,"ret_msg":"ok"})");
        },
        [&](int64_t ctxId, const std::string& state, const std::string& dataJson) {
            std::printf("sdk->app  onAppCustomCommandEventCallback(%lld, \"%s\", %s)\n",
                        static_cast<long long>(ctxId), state.c_str(), dataJson.c_str());
        });
    auto deliverAnswers = [&] {
        // The front answer is turned into text and popped before the SDK gets it. A callback that
        // sends another command would append to this same queue, and the loop would then deliver
        // that answer too.
        while (!pendingAnswers.empty()) {
            std::string json = pendingAnswers.front().ToJson();
            pendingAnswers.pop_front();
            std::printf("app->sdk  OnGameCustomCommandCallback %s\n", json.c_str());
            commands.OnGameCustomCommandCallback(*eng::FromJson<GameCustomCommandCallbackModel>(json));
        }
    };
    // Sends one event through the bridge. The order around events matters: a load request goes to
    // commands before events sees it, and a destroy request goes to commands after, so the event
    // callbacks run before the destroy is handled. Other states, such as the pause in step 2, go
    // to events alone.
    auto raise = [&](int64_t ctxId, const char* state, const std::string& data) {
        std::string json = AppCustomCommandEventModel(ctxId, state, data).ToJson();
        std::printf("app->sdk  OnAppCustomCommandEvent %s\n", json.c_str());
        auto model = eng::FromJson<AppCustomCommandEventModel>(json);
        // data is itself JSON text carried as a string inside the event, so the load and destroy
        // requests are parsed from it in a second step.
        if (model->State() == "a2ms-notify-load-game")
            commands.HandleLoadGame(*eng::FromJson<LoadGameModel>(data));
        events.OnAppCustomCommandEvent(*model);
        if (model->State() == "a2ms-notify-destroy-game")
            commands.HandleDestroyGame(*eng::FromJson<DestroyGameModel>(data));
    };
    auto gameSays = [](const char* what) {
        // Captures the pointer and not the text. The names passed in below are string literals,
        // which live as long as the program, so the callback can run at any later time.
        return [what](bool ok, const std::string& json) {
            std::printf("   game   %s answered: %s %s\n", what, ok ? "success" : "failure", json.c_str());
        };
    };

    std::printf("-- the SDK is ready; a command before any game is loaded is refused\n");
    commands.noitfyKorMGSDKGameObjectReady();
    commands.login(gameSays("login"));
    deliverAnswers();

    std::printf("-- the host loads game 1, which registers callbacks and talks to the host\n");
    raise(1, "a2ms-notify-load-game", LoadGameModel(1, 1, "Examples/1-KorGame/Output").ToJson());
    events.setOnPauseGame([](const std::string& d) { std::printf("   game   paused with %s\n", d.c_str()); });
    events.setOnStateChange([](const std::string& s, const std::string& d) {
        std::printf("   game   state change %s %s\n", s.c_str(), d.c_str());
    });
    commands.login(gameSays("login"));
    commands.getNetStatus(gameSays("getNetStatus"));
    commands.vibrate(200, gameSays("vibrate"));
    deliverAnswers();
    // Pause has a callback of its own, while app_common_self_in has none and goes to the general
    // state-change callback, which gets the state name as well as the data.
    raise(2, "a2ms-notify-pause-game", "{}");
    raise(3, "app_common_self_in", R"({"isIn":true})");

    std::printf("-- the host destroys the game; the game reports that it has torn down\n");
    raise(4, "a2ms-notify-destroy-game", DestroyGameModel(1, 1, "Examples/1-KorGame/Output").ToJson());
    // Still accepted after the destroy event, because the game counts as running until it sends
    // this report. The login further down comes after it and is refused.
    commands.notifyGameStateChange(std::string("m2as-game-destroy-completed"), std::string("{}"),
                                   gameSays("destroy-completed"));
    deliverAnswers();
    // No deliverAnswers is needed after this: a refused command is answered within the call and
    // never reaches the queue.
    commands.login(gameSays("login after destroy"));
    return 0;
}
