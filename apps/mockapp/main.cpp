// mockapp: the mock host application. Runs the launcher panel in the engine's frame loop, answers every game
// command, fetches login codes from the embedded HTTPS service (or an outside one), and is driven by a
// script, by --press options or interactively from standard input. A run ends by destroying the scene in
// order (the panel's destroy event for sample game 1, the loaded game's Quit), then exits with its status.
//
// The options are in MockAppOptions.h, the run in MockAppRun.h, the exit statuses in MockAppExit.h.

#include <CLI/CLI.hpp>

#include "MockAppExit.h"
#include "MockAppOptions.h"
#include "MockAppRun.h"
#include "apps/common/ParseCommandLine.h"
#include "launchers/GameLauncherImpl.h"

// What a run does not catch ends the process through std::terminate, which names the exception.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    Kor::KorMGSDK::RegisterGameLauncher();
    CLI::App app{
        "mockapp: the mock host application. Loads and destroys the sample mini games, answers their "
        "commands and raises host events, driven by a script, by --press or from standard input."};
    mockapp::Options options;
    mockapp::AddOptions(app, options);
    if (auto ended = apps::ParseCommandLine(app, argc, argv, mockapp::kExitBadInput)) return *ended;
    return mockapp::Run(app, options);
}
