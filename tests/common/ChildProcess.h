// Starting a child program with its standard streams on pipes, for the process-level tests: Spawn starts it,
// RunningChild also reads its output as it comes and waits for its end, bounded in time. Tests start
// children from several threads at once, so the child does nothing between fork and exec that could wait on a
// lock another thread held at the fork (no allocation: the argument and environment arrays are built before
// it), and the pipes are close-on-exec, so a child started at the same time inherits none of them (it would
// hold this child's input or output open past its end).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kor_test {

struct SpawnedChild {
    pid_t pid = -1;  // -1: the pipes or the fork failed
    int in = -1;     // the child's standard input (write end)
    int out = -1;    // its standard output (read end)
    int err = -1;    // its standard error (read end); -1 when merged into out
};

// Runs binary (not through a shell) with args, in cwd (empty: this directory), with env added to this
// process's environment; standard error goes to its own pipe, or with mergeErrors into the output's.
inline SpawnedChild Spawn(const std::string& binary, const std::vector<std::string>& args,
                          const std::string& cwd = "", const std::map<std::string, std::string>& env = {},
                          bool mergeErrors = false) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
        (!mergeErrors && pipe2(err, O_CLOEXEC) != 0))
        return {};
    SpawnedChild child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(mergeErrors ? out[1] : err[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!mergeErrors) close(err[1]);
    child.in = in[1];
    child.out = out[0];
    child.err = mergeErrors ? -1 : err[0];
    return child;
}

// A child started with Spawn whose standard output and error are read into `out` and `err` as they come. One
// still running when this goes is killed.
class RunningChild {
  public:
    RunningChild(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd = "",
                 const std::map<std::string, std::string>& env = {}) {
        const SpawnedChild child = Spawn(binary, args, cwd, env);
        pid_ = child.pid;
        in_ = child.in;
        out_ = child.out;
        err_ = child.err;
    }
    ~RunningChild() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Writes the text to the child's standard input and closes it; false when the write failed.
    bool Write(const std::string& text) {
        const bool ok =
            text.empty() || ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(in_);
        in_ = -1;
        return ok;
    }
    // Reads standard output until a line starting with `prefix` past the lines returned before (returned) or
    // the time is up (empty). `out` keeps every line.
    std::string WaitForLine(const std::string& prefix, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (size_t nl = out.find('\n', scanned_); nl != std::string::npos;
                 nl = out.find('\n', scanned_)) {
                std::string line = out.substr(scanned_, nl - scanned_);
                scanned_ = nl + 1;
                if (line.rfind(prefix, 0) == 0) return line;
            }
            // A quiet pipe is a slow child (a loaded machine, a sanitizer build); only its end stops the
            // wait.
            if (!Pump(200) && outClosed_) break;
        }
        return {};
    }
    // Waits for the end (kills it after `seconds`: status 999) and returns the exit status (128 + the signal
    // for a child a signal ended).
    int Wait(double seconds = 40) {
        if (status_ >= 0) return status_;
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Pump(100);
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                while (Pump(0)) {
                }
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = 999;
        return status_;
    }
    // Reads what the child has written so far; false once it has ended (its status is then what Wait
    // returns).
    bool Running() {
        if (status_ >= 0) return false;
        Drain();
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
        Drain();
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    // Asks the child to end (SIGTERM) and waits for it as Wait does.
    int Stop(double seconds = 10) {
        if (status_ >= 0) return status_;
        kill(pid_, SIGTERM);
        return Wait(seconds);
    }
    // Reads what the child has written so far.
    void Drain() {
        while (Pump(0)) {
        }
    }
    pid_t pid() const { return pid_; }
    std::string out, err;

  private:
    bool Pump(int ms) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0) return false;
        bool any = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i)
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                    any = true;
                } else if (n == 0 && i == 0) {
                    outClosed_ = true;
                }
            }
        return any;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    int status_ = -1;
    size_t scanned_ = 0;  // the part of `out` WaitForLine went through
    bool outClosed_ = false;
};

}  // namespace kor_test
