// A run of the mock host once its command line is parsed: the log, the checks of the folders and commands,
// the configuration, the login-code service, the panel scene and the frame loop, then the teardown. Ends
// the process with the run's status (MockAppExit.h), or returns it when the run fails before the scene
// exists.
#pragma once

#include <CLI/CLI.hpp>

#include "MockAppOptions.h"

namespace mockapp {

// app is the parsed command line (for what was given and what is the default).
int Run(const CLI::App& app, Options& o);

}  // namespace mockapp
