// Starting a child program with its standard streams on pipes, for the process-level tests. Tests start
// children from several threads at once, so the child does nothing between fork and exec that could wait on a
// lock another thread held at the fork (no allocation: the argument and environment arrays are built before
// it), and the pipes are close-on-exec, so a child started at the same time inherits none of them (it would
// hold this child's input or output open past its end).
#pragma once

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace kor_test
