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

}  // namespace mockapp
