/*
 * Declares the command line with CLI11 and binds each option to a field of one Options object.
 * Parsing later writes through those references, so the object must stay alive and in place until
 * then, and a field whose option is not given keeps its initial value. Range, file and membership
 * checks run during parsing, so a bad value stops there instead of reaching the run. Registration
 * order matters at the end, where --replay looks up options added earlier.
 */
#include "MockAppOptions.h"

#include "MockAppScript.h"

namespace mockapp {

void AddOptions(CLI::App& app, Options& o) {
    app.footer("\n" + ButtonAndEventHelp());
    // Has to run before --replay is added below, which looks up --panel and --watch by name.
    AddPanelOptions(app, o.panel);
    AddClockOptions(app, o.clock);
    // The returned pointer is kept because the string alone cannot show whether the user typed the
    // default path or left the option out.
    o.dataPathOption =
        app.add_option("--data-path", o.dataPath, "the engine's data path (holds the sample games)")
            ->capture_default_str();
    app.add_option(
        "--game", o.gameDir,
        "a game folder of your own (main.lua, or main.dll.bytes with KORCPP.dll.bytes): button 1 loads "
        "it, it is loaded at start, and the run goes on until quit, --seconds or the game's destroy");
    // The field starts at 0, and the range also admits 0; the upper bound, 86400, is one day in
    // seconds.
    app.add_option("--seconds", o.runSeconds, "end the run (status 0) after this many seconds")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_flag(
        "--strict", o.strict,
        "protocol lint: warn about unknown command states, payloads that are not the JSON their state "
        "expects, app events the game registered no callback for, and destroys the game never completes");
    // Counted in frames, not time: at the default 60 frames per second, a delay of 30 is half a
    // second.
    app.add_option("--answer-delay", o.answerDelay,
                   "answer game commands this many frames later instead of inside the call (default 0)")
        ->check(CLI::Range(0, 100000));
    app.add_flag("--fail-on-error", o.failOnError, "exit with status 6 when an error line was logged");
    app.add_flag("--log-frames", o.logFrames, "prefix every line of --log-file with the frame and a tab");
    // The script is an input, so it must exist at parse time; the trace, statistics and log paths
    // below are outputs and carry no such check.
    app.add_option("--script", o.scriptPath, "run the commands of this file")->check(CLI::ExistingFile);
    // Each use appends to the vector, which keeps the command line's order.
    app.add_option("--press", o.presses, "press this button (repeatable, in order)");
    app.add_option("--trace", o.tracePath, "write the protocol trace (JSON Lines) to this file");
    app.add_option("--net-stats", o.netStatsPath,
                   "write the games' network traffic at exit (netdemo's --stats form) to this file");
    app.add_option("--log-file", o.logPath, "write the log (severity, tab, message) to this file");
    // The variable in brackets is help text only: no envname() call ties it to the option, so
    // parsing fills the field from the flag alone. The same holds for the endpoint options that
    // follow.
    app.add_option("--get-code-url", o.getCodeUrl,
                   "login-code endpoint (https); when given, the embedded service is not started "
                   "[env KOR_MOCKAPP_GET_CODE_URL]");
    app.add_option("--ca-file", o.caFile,
                   "extra certificate authorities (PEM) for the login-code endpoint "
                   "[env KOR_MOCKAPP_CA_FILE]");
    app.add_option("--app-server-info-url", o.appServerInfoUrl,
                   "app-server-info endpoint [env KOR_MOCKAPP_APP_SERVER_INFO_URL]");
    app.add_option("--game-login-url", o.gameLoginUrl,
                   "game login endpoint, scheme and host [env KOR_MOCKAPP_GAME_LOGIN_URL]");
    app.add_option("--login-discover-url", o.loginDiscoverUrl,
                   "login-discover endpoint [env KOR_MOCKAPP_LOGIN_DISCOVER_URL]");
    app.add_option("--static-host", o.staticHost,
                   "scheme and host of the robot pictures [env KOR_MOCKAPP_STATIC_HOST]");
    // The lower bound of 1 keeps the rate usable as a divisor.
    app.add_option("--fps", o.fps, "frames per second")->check(CLI::Range(1, 1000))->capture_default_str();
    // The floor is 0.1, so 0 is refused here and does not mean unlimited. ApplyPanelDefaults
    // raises the 600 second default when this option is absent in a --panel or --watch run.
    app.add_option("--max-seconds", o.maxSeconds, "exit with status 3 after this many seconds")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    // Unlike the two --max limits, 0 is accepted here and turns the budget off.
    app.add_option("--lua-call-budget", o.luaCallBudget,
                   "a call into a Lua game that runs longer raises a Lua error in the game (seconds, 0 = no "
                   "budget; a budget runs the game without the JIT compiler)")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    app.add_option("--check-assembly", o.checkAssembly,
                   "only check this C# game assembly as a contained game's load does (status 0 passes, 1 "
                   "refused)")
        ->check(CLI::ExistingFile);
    app.add_option("--max-call-seconds", o.maxCallSeconds,
                   "exit with status 3 when one frame (a game call that never returns) runs this long, also "
                   "under --panel and --watch")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    // The bound of 1048576 MB is 1024 * 1024 MB, one terabyte; the default of 1024 MB is one
    // gigabyte.
    app.add_option(
           "--cs-heap-cap", o.csHeapCap,
           "the most memory all C# games together may hold (MB, 0 = no cap; the runtime's GC takes one "
           "limit per process); past it allocations throw OutOfMemoryException in the game")
        ->check(CLI::Range(0.0, 1048576.0))
        ->capture_default_str();
    // IsMember has no case filter here, so the match is exact and "Full" is refused.
    app.add_option("--game-trust", o.gameTrust,
                   "contained: games run inside the host's limits (no programs, native code or files outside "
                   "their folders); full: games may use everything their runtime offers")
        ->check(CLI::IsMember({"contained", "full"}))
        ->capture_default_str();
    app.add_option(
           "--lua-memory-cap", o.luaMemoryCap,
           "the most memory a Lua game may allocate (MB, 0 = no cap); past it allocations fail as out "
           "of memory inside the game")
        ->check(CLI::Range(0.0, 1048576.0))
        ->capture_default_str();
    app.add_option("--log-level", o.logLevel, "SDK log level, 2 (verbose) to 7 (silent)")
        ->check(CLI::Range(2, 7))
        ->capture_default_str();
    app.add_flag("--summary", o.summary,
                 "print a summary of what crossed the host boundary at the end (the console then shows only "
                 "warnings and errors)");
    // get_option throws when a name is not registered, so this must stay after the four options it
    // names. CLI11 records an exclusion on both sides, so the order of the flags on the command
    // line makes no difference.
    app.add_option("--replay", o.replay.tracePath,
                   "replay the host side of this trace and compare what the game sends with it (status 5 on "
                   "a difference)")
        ->check(CLI::ExistingFile)
        ->excludes(app.get_option("--script"), app.get_option("--press"), app.get_option("--panel"),
                   app.get_option("--watch"));
}

}  // namespace mockapp
