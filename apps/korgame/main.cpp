// korgame: the game author's loop in three commands.
//
//   korgame new lua|cs DIR        writes a working game from a template (every facade call and event once)
//   korgame build DIR             C#: compiles DIR/*.cs with mcs -debug against the SDK's KORCPP.dll and
//   stages
//                                 main.dll.bytes, main.pdb.bytes (the .mdb symbols), KORCPP.dll.bytes and
//                                 KORCPP.pdb.bytes in DIR; Lua: checks the syntax of every script (file:line)
//   korgame run DIR [mockapp options]
//                                 runs the mock host on DIR (mockapp --game DIR ...): until quit, --seconds
//                                 or the game's destroy
//
// Exit status: 0 done, 1 the build failed (compile or syntax errors, a tool missing), 2 bad arguments; run
// exits with the mock host's status.

#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "EntryCheck.h"
#include "Templates.h"

#ifndef KORGAME_KORCPP_DLL
#define KORGAME_KORCPP_DLL ""
#endif
#ifndef KORGAME_MOCKAPP
#define KORGAME_MOCKAPP ""
#endif
#ifndef KORGAME_MCS
#define KORGAME_MCS "mcs"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArgs = 2;

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "korgame: %s\n", message.c_str());
    return code;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The folder of this program (for tools installed beside it).
fs::path SelfDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

// Runs a program with its arguments (no shell) and returns its exit status, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "korgame: cannot run %s: %s\n", argv[0].c_str(), std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& ext, bool recursive) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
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
    if (lua)
        std::printf("next: korgame build %s && korgame run %s --seconds 5\n", dir.c_str(), dir.c_str());
    else
        std::printf("next: korgame build %s && korgame run %s --seconds 5\n", dir.c_str(), dir.c_str());
    return kExitOk;
}

// --- build -------------------------------------------------------------------------------------------------

// Each script is compiled (not run) by LuaJIT, as the launcher will load it; errors read "file:line: what".
int CheckLua(const fs::path& dir) {
    std::vector<fs::path> scripts = FilesWithExtension(dir, ".lua", true);
    if (scripts.empty()) return Fail(kExitFailed, "no .lua scripts in " + dir.string());
    if (!fs::exists(dir / "main.lua"))
        std::fprintf(stderr,
                     "korgame: warning: %s has no main.lua: the launcher runs main.lua and its Main\n",
                     dir.c_str());
    lua_State* L = luaL_newstate();
    if (!L) return Fail(kExitFailed, "cannot create a Lua state");
    int errors = 0;
    for (const fs::path& script : scripts) {
        std::ifstream in(script, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string code = bytes.str();
        const std::string chunk = "@" + script.string();
        if (luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0) {
            const char* msg = lua_tostring(L, -1);
            std::fprintf(stderr, "%s\n", msg ? msg : (script.string() + ": cannot be loaded").c_str());
            ++errors;
        }
        lua_settop(L, 0);
    }
    lua_close(L);
    if (errors)
        return Fail(kExitFailed, std::to_string(errors) + " of " + std::to_string(scripts.size()) +
                                     " scripts have syntax errors");
    std::printf("korgame: %zu Lua scripts checked, no syntax errors\n", scripts.size());
    return kExitOk;
}

// Runs the entry check (EntryCheck.h) on the compiled assembly: false when its entry is misshapen. The
// checker is compiled into the build folder once; a machine without mono gets a warning and no check.
bool CheckEntry(const fs::path& out, const fs::path& dll, const std::string& korcpp, const std::string& mcs,
                const fs::path& shown) {
    const fs::path source = out / "EntryCheck.cs", exe = out / "EntryCheck.exe";
    std::error_code ec;
    std::ifstream in(source, std::ios::binary);
    std::stringstream had;
    had << in.rdbuf();
    if (had.str() != korgame::kEntryCheckSource || !fs::is_regular_file(exe, ec)) {
        std::ofstream(source, std::ios::binary | std::ios::trunc) << korgame::kEntryCheckSource;
        if (RunProgram({mcs, "-nologo", "-target:exe", "-out:" + exe.string(), source.string()}) != 0) {
            std::fprintf(
                stderr,
                "korgame: warning: the entry check could not be compiled; the entry is not checked\n");
            return true;
        }
    }
    const int status =
        RunProgram({EnvOr("KORGAME_MONO", "mono"), exe.string(), dll.string(), korcpp, shown.string()});
    if (status == 127 || status < 0) {
        std::fprintf(stderr,
                     "korgame: warning: mono could not run the entry check; the entry is not checked\n");
        return true;
    }
    return status == 0;
}

int BuildCs(const fs::path& dir, const std::vector<fs::path>& sources, const std::string& korcppOption) {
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
    int status = RunProgram(argv);
    if (status != 0)
        return Fail(kExitFailed,
                    status < 0 || status == 127
                        ? "cannot run " + mcs + " (the C# compiler: scripts/deps.sh installs mono-mcs)"
                        : "the C# compiler reported errors (status " + std::to_string(status) + ")");
    if (!CheckEntry(out, dll, korcpp, mcs, dir / "main.dll.bytes"))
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

int Build(const fs::path& dir, const std::string& korcpp) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return Fail(kExitBadArgs, dir.string() + " is not a directory");
    std::vector<fs::path> sources = FilesWithExtension(dir, ".cs", true);
    if (!sources.empty()) return BuildCs(dir, sources, korcpp);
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
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    execv(args[0], args.data());
    return Fail(kExitFailed, "cannot run " + mockapp + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"korgame: write, build and run a mini game (Lua or C#) in the mock host."};
    app.require_subcommand(1);
    std::string kind, dir, korcpp;

    CLI::App* newCmd = app.add_subcommand("new", "write a working game from a template into a new folder");
    newCmd->add_option("kind", kind, "lua or cs")->required()->check(CLI::IsMember({"lua", "cs"}));
    newCmd->add_option("dir", dir, "the new game's folder")->required();

    CLI::App* buildCmd = app.add_subcommand(
        "build",
        "C#: compile with mcs -debug and stage the .bytes files; Lua: check the syntax of every script");
    buildCmd->add_option("dir", dir, "the game's folder")->required();
    buildCmd->add_option("--korcpp", korcpp, "the SDK's KORCPP.dll to compile against [env KORGAME_KORCPP]");

    CLI::App* runCmd = app.add_subcommand(
        "run",
        "run the game in the mock host until quit, --seconds or the game's destroy; options after DIR go "
        "to mockapp (see mockapp --help: --seconds, --strict, --answer-delay, --trace, ...)");
    runCmd->add_option("dir", dir, "the game's folder")->required();
    runCmd->prefix_command();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitBadArgs;
    }
    if (*newCmd) return New(kind, dir);
    if (*buildCmd) return Build(dir, korcpp);
    if (*runCmd) return Run(dir, runCmd->remaining());
    return kExitBadArgs;
}
