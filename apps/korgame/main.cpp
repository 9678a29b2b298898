// korgame: the game author's loop in three commands.
//
//   korgame new lua|cs DIR        writes a working game from a template (every facade call and event once)
//   korgame build DIR             C#: compiles DIR/*.cs with mcs -debug against the SDK's KORCPP.dll and
//   stages
//                                 main.dll.bytes, main.pdb.bytes (the .mdb symbols), KORCPP.dll.bytes and
//                                 KORCPP.pdb.bytes in DIR, after the contained-game check of the mock host
//                                 (--game-trust full skips it); Lua: checks the syntax of every script
//   korgame run DIR [mockapp options]
//                                 runs the mock host on DIR (mockapp --game DIR ...): until quit, --seconds
//                                 or the game's destroy
//
// The compiler may take --time-limit seconds (300 by default) and is then stopped; the first 64 KiB of its
// output are shown, the rest counted. `new` refuses a folder name that is not UTF-8, and its "next:" hint
// quotes the folder for the shell.
//
// Exit status: 0 done, 1 the build failed (compile or syntax errors, a tool missing, the time limit), 2 bad
// arguments; run exits with the mock host's status.

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "EntryCheck.h"
#include "Templates.h"
#include "apps/common/ParseCommandLine.h"

#ifndef KORGAME_KORCPP_DLL
// An empty default means that no path was built in; BuildCs and Run then depend on what the user
// gives or on a file found near this program.
#define KORGAME_KORCPP_DLL ""
#endif
#ifndef KORGAME_MOCKAPP
#define KORGAME_MOCKAPP ""
#endif
#ifndef KORGAME_MCS
// A bare name is enough, since RunProgram starts it with execvp, which searches PATH.
#define KORGAME_MCS "mcs"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Also used when the folder does not suit the command: new on a folder with content, build on one
// without sources, run on a C# game that has no staged assembly.
constexpr int kExitBadArgs = 2;

// Does not exit by itself: it hands code back, so a caller prints the reason and leaves in one
// return statement.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "korgame: %s\n", message.c_str());
    return code;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): korgame has one thread
    return v && *v ? std::string(v) : fallback;
}

// The folder of this program (for tools installed beside it).
fs::path SelfDir() {
    // On Linux this link names the running executable, so the folder is found whatever argv[0] or
    // the current directory says. A failed read gives an empty path.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// What a compiler run may show at most of its output (the rest is counted, not shown).
constexpr size_t kMaxShownOutput = size_t{64} * 1024;

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it could not run or was killed
    bool timedOut = false;
};

// Runs a program with its arguments (no shell), its output and errors passed on to our standard error up to
// kMaxShownOutput bytes; a program still running after `seconds` is killed with everything it started.
ProgramResult RunProgram(const std::vector<std::string>& argv, double seconds) {
    ProgramResult result;
    std::vector<char*> args;  // built before fork: the child only calls exec
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that a time-out ends what it started too
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        execvp(args[0], args.data());
        const char* what = "korgame: cannot run the compiler\n";
        if (::write(2, what, std::strlen(what)) < 0) _exit(127);
        _exit(127);
    }
    setpgid(pid, pid);
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t shown = 0, hidden = 0;
    char buf[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program (and all it started) closed its end
        const size_t got = static_cast<size_t>(n);
        const size_t show = shown < kMaxShownOutput ? std::min(got, kMaxShownOutput - shown) : 0;
        if (show > 0) std::fwrite(buf, 1, show, stderr);
        shown += show;
        hidden += got - show;
    }
    close(pipeFds[0]);
    if (hidden > 0)
        std::fprintf(stderr,
                     "\nkorgame: %zu more bytes of the compiler's output not shown (the first %zu are)\n",
                     hidden, kMaxShownOutput);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return result;
    if (!result.timedOut && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

// The text of a path as a shell word that copy and paste runs as that one word: as it is when it holds only
// characters no shell treats specially, else in single quotes.
std::string ShellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == ':' ||
               c == '@';
    });
    if (plain) return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Whether the bytes are UTF-8 text (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The result is sorted because directory order is unspecified: the compiler's source list and the
// order of Lua messages then stay the same from run to run. A folder that cannot be opened gives
// an empty list, not an exception.
std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& ext, bool recursive) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (recursive) {
        // Written out by hand to call increment(ec), which reports an unreadable folder through
        // ec; the ++ of a range-based loop would throw.
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            // Only entries below dir are tested, so a game folder whose own name starts with a dot
            // is still searched.
            if (it->is_directory(ec) && !name.empty() && name[0] == '.') {
                it.disable_recursion_pending();  // .build and other hidden folders
                continue;
            }
            if (it->is_regular_file(ec) && it->path().extension() == ext) out.push_back(it->path());
        }
    } else {
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file(ec) && e.path().extension() == ext) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Replaces an existing target, so a rebuild can stage over the last one. It prints its own error,
// and callers need only the result.
bool CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "korgame: cannot copy %s to %s: %s\n", from.c_str(), to.c_str(),
                     ec.message().c_str());
    return !ec;
}

// --- new ---------------------------------------------------------------------------------------------------

int New(const std::string& kind, const fs::path& dir) {
    // The folder's name travels to the game in JSON texts, which hold UTF-8 only: such a game would build but
    // fail to run.
    if (!IsUtf8(dir.string()))
        return Fail(kExitBadArgs, "the folder name is not UTF-8 text (" + ShellWord(dir.string()) +
                                      "): the mock host hands it to the game as JSON, which cannot carry it; "
                                      "choose a name in UTF-8");
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
        return Fail(kExitBadArgs, dir.string() + " exists and is not empty: korgame new writes a new folder");
    fs::create_directories(dir, ec);
    if (ec) return Fail(kExitFailed, "cannot create " + dir.string() + ": " + ec.message());
    const bool lua = kind == "lua";
    const fs::path file = dir / (lua ? "main.lua" : "main.cs");
    std::ofstream out(file, std::ios::binary);
    out << (lua ? korgame::kLuaTemplate : korgame::kCsTemplate);
    out.close();
    if (!out) return Fail(kExitFailed, "cannot write " + file.string());
    std::printf("korgame: wrote %s\n", file.c_str());
    const std::string word = ShellWord(dir.string());
    std::printf("next: korgame build %s && korgame run %s --seconds 5\n", word.c_str(), word.c_str());
    return kExitOk;
}

// --- build -------------------------------------------------------------------------------------------------

// Each script is compiled (not run) by LuaJIT, as the launcher will load it; errors read "file:line: what".
int CheckLua(const fs::path& dir) {
    std::vector<fs::path> scripts = FilesWithExtension(dir, ".lua", true);
    if (scripts.empty()) return Fail(kExitFailed, "no .lua scripts in " + dir.string());
    // Only a warning: the scripts are still checked, and the build can end with status 0.
    if (!fs::exists(dir / "main.lua"))
        std::fprintf(stderr,
                     "korgame: warning: %s has no main.lua: the launcher runs main.lua and its Main\n",
                     dir.c_str());
    // One state serves all scripts: loading a chunk compiles it without running it, so no script
    // can leave globals behind for the next.
    lua_State* L = luaL_newstate();
    if (!L) return Fail(kExitFailed, "cannot create a Lua state");
    int errors = 0;
    for (const fs::path& script : scripts) {
        std::ifstream in(script, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string code = bytes.str();
        // The leading @ tells Lua that the chunk name is a file name, so a message reads like
        // "game/main.lua:12: ..." and does not quote the source text.
        const std::string chunk = "@" + script.string();
        if (luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0) {
            // The text belongs to Lua and is printed before lua_settop drops it. lua_tostring
            // gives null for an error value that is neither a string nor a number.
            const char* msg = lua_tostring(L, -1);
            std::fprintf(stderr, "%s\n", msg ? msg : (script.string() + ": cannot be loaded").c_str());
            ++errors;
        }
        // Removes the compiled chunk or the error message, so the stack does not grow with the
        // number of scripts.
        lua_settop(L, 0);
    }
    lua_close(L);
    // Counts scripts, not errors: Lua stops at the first syntax error of a chunk, so a script with
    // three mistakes adds one.
    if (errors)
        return Fail(kExitFailed, std::to_string(errors) + " of " + std::to_string(scripts.size()) +
                                     " scripts have syntax errors");
    std::printf("korgame: %zu Lua scripts checked, no syntax errors\n", scripts.size());
    return kExitOk;
}

// The contained-game check of the mock host (the one LoadGame runs), on the compiled assembly.
int CheckContained(const fs::path& dll, double timeLimit) {
    std::string mockapp = EnvOr("KORGAME_MOCKAPP", KORGAME_MOCKAPP);
    std::fflush(stdout);
    // The check reads metadata and verifies the method bodies, running none of them; it gets the compiler's
    // time limit.
    int status = RunProgram({mockapp, "--check-assembly", dll.string()}, timeLimit).status;
    if (status == 0) return kExitOk;
    if (status == 1)
        return Fail(kExitFailed,
                    "the game uses what a contained game may not (the lines above); fix it, or "
                    "build with --game-trust full for hosts that run it with full trust");
    return Fail(kExitFailed, "the contained-game check could not run (" + mockapp + ", status " +
                                 std::to_string(status) + ")");
}

// Runs the entry check (EntryCheck.h) on the compiled assembly: false when its entry is misshapen. The
// checker is compiled into the build folder once; a machine without mono gets a warning and no check.
bool CheckEntry(const fs::path& out, const fs::path& dll, const std::string& korcpp, const std::string& mcs,
                const fs::path& shown, double timeLimit) {
    const fs::path source = out / "EntryCheck.cs", exe = out / "EntryCheck.exe";
    std::error_code ec;
    std::ifstream in(source, std::ios::binary);
    std::stringstream had;
    had << in.rdbuf();
    if (had.str() != korgame::kEntryCheckSource || !fs::is_regular_file(exe, ec)) {
        std::ofstream(source, std::ios::binary | std::ios::trunc) << korgame::kEntryCheckSource;
        if (RunProgram({mcs, "-nologo", "-target:exe", "-out:" + exe.string(), source.string()}, timeLimit)
                .status != 0) {
            std::fprintf(
                stderr,
                "korgame: warning: the entry check could not be compiled; the entry is not checked\n");
            return true;
        }
    }
    const int status =
        RunProgram({EnvOr("KORGAME_MONO", "mono"), exe.string(), dll.string(), korcpp, shown.string()},
                   timeLimit)
            .status;
    if (status == 127 || status < 0) {
        std::fprintf(stderr,
                     "korgame: warning: mono could not run the entry check; the entry is not checked\n");
        return true;
    }
    return status == 0;
}

int BuildCs(const fs::path& dir, const std::vector<fs::path>& sources, const std::string& korcppOption,
            double timeLimit, bool contained) {
    std::string korcpp = !korcppOption.empty() ? korcppOption : EnvOr("KORGAME_KORCPP", KORGAME_KORCPP_DLL);
    std::error_code ec;
    if (korcpp.empty() || !fs::is_regular_file(korcpp, ec)) {
        fs::path beside = SelfDir() / "KORCPP.dll";
        if (fs::is_regular_file(beside, ec)) korcpp = beside.string();
    }
    if (korcpp.empty() || !fs::is_regular_file(korcpp, ec))
        return Fail(kExitFailed, "the SDK's assembly KORCPP.dll was not found (" +
                                     (korcpp.empty() ? std::string("no path known") : korcpp) +
                                     "): build the project (scripts/build.sh debug) or give --korcpp FILE "
                                     "or KORGAME_KORCPP");
    const fs::path out = dir / ".build";
    fs::create_directories(out, ec);
    const fs::path dll = out / "main.dll";
    const std::string mcs = EnvOr("KORGAME_MCS", KORGAME_MCS);
    std::vector<std::string> argv = {
        mcs, "-nologo", "-debug", "-target:library", "-warn:4", "-out:" + dll.string(), "-r:" + korcpp};
    for (const fs::path& s : sources) argv.push_back(s.string());
    std::printf("korgame: compiling %zu C# files against %s\n", sources.size(), korcpp.c_str());
    std::fflush(stdout);
    const ProgramResult run = RunProgram(argv, timeLimit);
    if (run.timedOut) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", timeLimit);
        return Fail(kExitFailed, "the C# compiler did not finish within " + std::string(limit) +
                                     " s and was stopped (--time-limit SECONDS sets the limit)");
    }
    const int status = run.status;
    if (status != 0)
        return Fail(kExitFailed,
                    status < 0 || status == 127
                        ? "cannot run " + mcs + " (the C# compiler: scripts/deps.sh installs mono-mcs)"
                        : "the C# compiler reported errors (status " + std::to_string(status) + ")");
    if (contained) {
        if (int refused = CheckContained(dll, timeLimit); refused != kExitOk) return refused;
    }
    if (!CheckEntry(out, dll, korcpp, mcs, dir / "main.dll.bytes", timeLimit))
        return Fail(kExitFailed, "the game's entry is not what the launcher calls (nothing staged)");
    const fs::path korcppMdb = korcpp + ".mdb";
    bool ok = CopyFile(dll, dir / "main.dll.bytes") &&
              CopyFile(fs::path(dll.string() + ".mdb"), dir / "main.pdb.bytes") &&
              CopyFile(korcpp, dir / "KORCPP.dll.bytes");
    if (ok && fs::is_regular_file(korcppMdb, ec)) ok = CopyFile(korcppMdb, dir / "KORCPP.pdb.bytes");
    if (!ok) return Fail(kExitFailed, "staging the assemblies failed");
    std::printf("korgame: staged main.dll.bytes, main.pdb.bytes, KORCPP.dll.bytes%s in %s\n",
                fs::is_regular_file(korcppMdb, ec) ? ", KORCPP.pdb.bytes" : "", dir.c_str());
    return kExitOk;
}

int Build(const fs::path& dir, const std::string& korcpp, double timeLimit, bool contained) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return Fail(kExitBadArgs, dir.string() + " is not a directory");
    std::vector<fs::path> sources = FilesWithExtension(dir, ".cs", true);
    if (!sources.empty()) return BuildCs(dir, sources, korcpp, timeLimit, contained);
    if (!FilesWithExtension(dir, ".lua", true).empty()) return CheckLua(dir);
    return Fail(kExitBadArgs, dir.string() +
                                  " holds no game: neither .cs sources nor .lua scripts (korgame new "
                                  "lua|cs DIR writes one)");
}

// --- run ---------------------------------------------------------------------------------------------------

int Run(const fs::path& dir, const std::vector<std::string>& rest) {
    std::string mockapp = EnvOr("KORGAME_MOCKAPP", KORGAME_MOCKAPP);
    std::error_code ec;
    if (mockapp.empty() || !fs::is_regular_file(mockapp, ec)) {
        for (const fs::path& p : {SelfDir() / "mockapp", SelfDir() / "../mockapp/mockapp"})
            if (fs::is_regular_file(p, ec)) mockapp = p.string();
    }
    if (mockapp.empty() || !fs::is_regular_file(mockapp, ec))
        return Fail(kExitFailed, "the mock host (mockapp) was not found: build it or set KORGAME_MOCKAPP");
    if (!FilesWithExtension(dir, ".cs", true).empty() && !fs::exists(dir / "main.lua", ec)) {
        // A C# game whose sources are newer than its staged assembly runs what was built before.
        auto staged = fs::last_write_time(dir / "main.dll.bytes", ec);
        if (ec) return Fail(kExitBadArgs, dir.string() + " is not built yet: korgame build " + dir.string());
        for (const fs::path& s : FilesWithExtension(dir, ".cs", true))
            if (fs::last_write_time(s, ec) > staged)
                std::fprintf(stderr, "korgame: warning: %s changed since the last build (korgame build %s)\n",
                             s.c_str(), dir.c_str());
    }
    std::vector<std::string> argv = {mockapp, "--game", dir.string()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    execv(args[0], args.data());
    return Fail(kExitFailed,
                "cannot run " + mockapp + ": " + std::error_code(errno, std::generic_category()).message());
}

int Main(int argc, char** argv) {
    CLI::App app{"korgame: write, build and run a mini game (Lua or C#) in the mock host."};
    app.require_subcommand(1);
    std::string kind, dir, korcpp;
    double timeLimit = 300;

    CLI::App* newCmd = app.add_subcommand("new", "write a working game from a template into a new folder");
    newCmd->add_option("kind", kind, "lua or cs")->required()->check(CLI::IsMember({"lua", "cs"}));
    newCmd->add_option("dir", dir, "the new game's folder")->required();

    CLI::App* buildCmd = app.add_subcommand(
        "build",
        "C#: compile with mcs -debug and stage the .bytes files; Lua: check the syntax of every script");
    buildCmd->add_option("dir", dir, "the game's folder")->required();
    buildCmd->add_option("--korcpp", korcpp, "the SDK's KORCPP.dll to compile against [env KORGAME_KORCPP]");
    buildCmd->add_option("--time-limit", timeLimit, "seconds the C# compiler may take before it is stopped")
        ->check(CLI::Range(0.1, 86400.0));
    std::string trust = "contained";
    buildCmd
        ->add_option("--game-trust", trust,
                     "C#: contained (default) refuses a game that uses what a contained game may not (the "
                     "mock host's check); full skips the check")
        ->check(CLI::IsMember({"contained", "full"}));

    CLI::App* runCmd = app.add_subcommand(
        "run",
        "run the game in the mock host until quit, --seconds or the game's destroy; options after DIR go "
        "to mockapp (see mockapp --help: --seconds, --strict, --answer-delay, --trace, ...)");
    runCmd->add_option("dir", dir, "the game's folder")->required();
    runCmd->prefix_command();

    if (auto ended = apps::ParseCommandLine(app, argc, argv, kExitBadArgs)) return *ended;
    if (*newCmd) return New(kind, dir);
    if (*buildCmd) return Build(dir, korcpp, timeLimit, trust == "contained");
    if (*runCmd) return Run(dir, runCmd->remaining());
    return kExitBadArgs;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        return Fail(kExitFailed, e.what());
    }
}
