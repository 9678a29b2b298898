// How the executables read their command line with CLI11: --help and --help-all print the help and end the
// run with status 0; a line CLI11 cannot read prints its message and ends the run with the executable's own
// status for bad arguments. Header only, for executables alone (no library includes it).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace apps {

// The status the process ends with when the line asked for help or could not be read; nothing when the run
// goes on with the options set.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, int badArgsStatus) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return badArgsStatus;
    }
    return std::nullopt;
}

}  // namespace apps
