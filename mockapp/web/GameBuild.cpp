/*
 * Runs "korgame build" on a game folder as a child process and collects its output without
 * blocking the caller. Start spawns the child with its output on a pipe, and the caller then calls
 * Poll until it returns a Result, which it does once per build. A start that fails is kept in
 * failed_ and handed out by the next Poll, so both kinds of failure arrive the same way. pid_
 * above zero means a child is still to be reaped.
 */
#include "mockapp/web/GameBuild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/engine/Environment.h"

extern char** environ;

namespace Kor::MockApp::Web {

namespace fs = std::filesystem;

namespace {

bool HasFileWithExtension(const fs::path& folder, const std::string& ext) {
    std::error_code ec;
    // The error_code forms throw nothing: a folder that cannot be read ends the loop and counts as
    // having no such file.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec) && !name.empty() && name[0] == '.') {
            it.disable_recursion_pending();  // .build and other hidden folders, as korgame skips them
            continue;
        }
        if (it->is_regular_file(ec) && it->path().extension() == ext) return true;
    }
    return false;
}

}  // namespace

GameBuild::GameBuild(std::string korgame) : korgame_(std::move(korgame)) {}

GameBuild::~GameBuild() {
    // An unfinished build is killed, then waited for, so that no zombie process remains.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

bool GameBuild::IsCSharpGame(const std::string& folder) {
    std::error_code ec;
    // A main.lua at the top decides against C#, even if .cs files lie beside it.
    return !fs::exists(fs::path(folder) / "main.lua", ec) && HasFileWithExtension(folder, ".cs");
}

std::string GameBuild::Program() const {
    if (!korgame_.empty()) return korgame_;
    if (std::optional<std::string> env = eng::EnvironmentValue("KOR_MOCKAPP_KORGAME")) return *env;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    for (const fs::path& p : {self / "korgame", self / "../korgame/korgame"})
        if (fs::is_regular_file(p, ec)) return p.string();
    return "korgame";
}

bool GameBuild::Start(const std::string& folder) {
    // While a build runs, this starts nothing and ignores folder, yet still returns true.
    if (pid_ > 0) return true;
    output_.clear();
    failed_.reset();
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; the dup2 copies on stdout and
    // stderr do not inherit the flag and stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        failed_ = Result{false, "cannot start korgame build: " +
                                    std::error_code(errno, std::generic_category()).message()};
        return false;
    }
    const std::string program = Program();
    // Everything the child needs is made before it starts: posix_spawn allocates nothing in the child.
    std::vector<std::string> args = {program, "build", folder};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (error != 0) {
        close(pipeFds[0]);
        failed_ = Result{false, "cannot run " + program +
                                    " (korgame builds C# games; build it or set "
                                    "KOR_MOCKAPP_KORGAME): " +
                                    std::error_code(error, std::generic_category()).message()};
        return false;
    }
    pid_ = pid;
    out_ = pipeFds[0];
    // Without O_NONBLOCK, the read in Drain would stall the caller whenever the build is silent.
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    return true;
}

void GameBuild::Drain() {
    char buf[4096];
    for (ssize_t n; out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0;) {
        output_.append(buf, static_cast<size_t>(n));
        // Keeps the end of the output. Trimming only beyond twice the limit saves moving the text
        // on every read; Poll makes the final cut.
        if (output_.size() > 2 * kMaxOutput) output_.erase(0, output_.size() - kMaxOutput);
    }
}

std::optional<GameBuild::Result> GameBuild::Poll() {
    if (failed_) {
        std::optional<Result> r = std::move(failed_);
        failed_.reset();
        return r;
    }
    if (pid_ <= 0) return std::nullopt;
    // Emptied on every Poll, even mid-build, since a child facing a full pipe would block and
    // never exit.
    Drain();
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    // The child is reaped, so its number may be reused; clearing it keeps the destructor from
    // killing a stranger.
    pid_ = -1;
    // Fetches what the child wrote between the first Drain and its exit.
    Drain();
    close(out_);
    out_ = -1;
    if (output_.size() > kMaxOutput) output_.erase(0, output_.size() - kMaxOutput);
    while (!output_.empty() && (output_.back() == '\n' || output_.back() == '\r')) output_.pop_back();
    // A waitpid error, death by a signal and a nonzero exit code all count as failure.
    const bool ok = done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return Result{ok, output_};
}

}  // namespace Kor::MockApp::Web
