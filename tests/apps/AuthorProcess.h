// Runs korgame and mockapp as a game author does: a fresh folder, a game of one's own, the tool's commands.
#pragma once
#include "MockAppProcess.h"

#ifndef KORGAME_BINARY
#define KORGAME_BINARY KOR_BUILD_DIR "/apps/korgame/korgame"
#endif

namespace kor_test {

inline const std::string kKorgame = KORGAME_BINARY;

// Runs a program (not through a shell) in the directory cwd, like RunMockApp.
inline RunResult RunIn(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& stdinText = "") {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!stdinText.empty()) {
        ssize_t w = write(in[1], stdinText.data(), stdinText.size());
        (void)w;
    }
    close(in[1]);
    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    if (open > 0) kill(pid, SIGKILL);
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A fixture folder per test with korgame and mockapp at hand.
class AuthorTest : public MockAppProcessTest {
  protected:
    RunResult Korgame(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return RunIn(kKorgame, args, dir, {}, stdinText);
    }
    // A game folder with the given files.
    fs::path Game(const std::string& name, const std::map<std::string, std::string>& files) {
        fs::path g = dir / name;
        fs::create_directories(g);
        for (const auto& [file, text] : files) std::ofstream(g / file, std::ios::binary) << text;
        return g;
    }
    // mockapp --game on a folder, with the trace and log of the fixture.
    RunResult RunGame(const fs::path& game, std::vector<std::string> extra = {},
                      const std::map<std::string, std::string>& env = {}, const std::string& stdinText = "") {
        std::vector<std::string> args = Base();
        args.push_back("--game");
        args.push_back(game.string());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunIn(kBinary, args, dir, env, stdinText);
    }
    // Log lines containing text.
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines(Log()))
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
};

}  // namespace kor_test
