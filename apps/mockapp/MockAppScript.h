// The mock host's script language: one command a line, '#' starts a comment line.
//
//   press NAME              a pointer click on the button of that name (through the event system)
//   wait N                  N frames (N >= 0)
//   wait 1.5s               until engine time advanced by that many seconds
//   wait-log TEXT [S]       until a log line containing TEXT is written (S seconds at most, default 10; TEXT
//   may
//                           be put in double quotes, then \" and \\ stand for a quote and a backslash)
//   event STATE JSON        raises the app event STATE with the JSON text as data
//   quit                    ends the run
//   help                    lists the commands (interactive use)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mockapp {

struct ScriptCommand {
    enum class Kind { Press, WaitFrames, WaitSeconds, WaitLog, Event, Quit, Help };
    Kind kind = Kind::Quit;
    int line = 0;
    std::string text;    // button name (Press), searched text (WaitLog), state (Event)
    std::string json;    // Event
    long frames = 0;     // WaitFrames
    double seconds = 0;  // WaitSeconds, WaitLog
};

struct ScriptError {
    int line = 0;
    std::string message;
};

constexpr double kDefaultWaitLogSeconds = 10;

// Parses one line: a command, nothing (blank or comment), or an error (returned through error).
std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line,
                                             std::optional<ScriptError>& error);

// Parses a whole script; stops at the first error.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, ScriptError& error);

// The command list for "help".
const char* ScriptHelp();
// The panel's buttons with what each does, and the app event states with their payloads (for "help" and
// --help).
std::string ButtonAndEventHelp();

// The names of candidates nearest to name (edit distance, at most a third of its length, or a candidate
// containing it), best first, at most three; empty when none is near.
std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string>& candidates);
// " (did you mean a, b?)" for NearestNames, or "".
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates);
// The script commands' names.
const std::vector<std::string>& CommandNames();

}  // namespace mockapp
