// Runs the mockapp binary as a child process with scripts, options, environment and fixture games, and reads
// back its exit status, standard streams, trace and log. Shared by the process-level test files.
#pragma once
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kor_test {

namespace fs = std::filesystem;

inline const std::string kBinary = std::string(KOR_BUILD_DIR) + "/apps/mockapp/mockapp";
inline const fs::path kFixtures = fs::path(KOR_SOURCE_DIR) / "tests/apps/fixtures";

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs a program (not through a shell) in the directory cwd with the arguments and extra environment, feeding
// stdinText; kills it after 60 s. Tests call this from several threads at once, so the child does nothing
// between fork and exec that could wait on a lock another thread held at the fork (no allocation: the
// argument and environment arrays are built before it), and the pipes are close-on-exec, so a child started
// at the same time inherits none of them (it would hold this child's output or input open past its end).
inline RunResult RunIn(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& stdinText = "") {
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
    const std::string dirPath = cwd.string();

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(dirPath.c_str()) != 0) _exit(126);
        execve(binary.c_str(), argv.data(), envp.data());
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

// Runs the mock host in the current directory.
inline RunResult RunMockApp(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {},
                            const std::string& stdinText = "") {
    return RunIn(kBinary, args, fs::current_path(), env, stdinText);
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

class MockAppProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
        std::random_device rd;
        dir = fs::temp_directory_path() / ("mockapp_proc_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir);
        UseGame("echo_game");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The fixture game becomes sample game 1 of the data directory.
    void UseGame(const std::string& name) {
        fs::path target = dir / "data/Examples/1-KorGame/Output";
        fs::create_directories(target);
        fs::copy_file(kFixtures / name / "main.lua", target / "main.lua",
                      fs::copy_options::overwrite_existing);
    }
    fs::path Script(const std::string& text) {
        fs::path p = dir / "run.script";
        std::ofstream(p) << text;
        return p;
    }
    std::vector<std::string> Base() const {
        return {"--data-path", (dir / "data").string(),    "--trace",       (dir / "trace.jsonl").string(),
                "--log-file",  (dir / "log.txt").string(), "--max-seconds", "30"};
    }
    RunResult RunScript(const std::string& text, const std::map<std::string, std::string>& env = {},
                        std::vector<std::string> extra = {}) {
        std::vector<std::string> args = Base();
        if (std::find(extra.begin(), extra.end(), "--max-seconds") != extra.end())
            args.resize(args.size() - 2);
        args.push_back("--script");
        args.push_back(Script(text).string());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunMockApp(args, env);
    }
    // The trace's protocol records (app->sdk, sdk->app), one parsed object per line.
    std::vector<std::shared_ptr<rapidjson::Document>> Trace() const { return TraceRecords(false); }
    // Every record of the trace, the log records ("dir":"log": warnings, errors, refused commands) included.
    std::vector<std::shared_ptr<rapidjson::Document>> TraceRecords(bool withLog = true) const {
        std::vector<std::shared_ptr<rapidjson::Document>> out;
        for (const std::string& line : Lines(ReadFile(dir / "trace.jsonl"))) {
            auto doc = std::make_shared<rapidjson::Document>();
            doc->Parse(line.c_str());
            EXPECT_TRUE(doc->IsObject()) << line;
            if (!doc->IsObject()) continue;
            if (!withLog && doc->HasMember("dir") && (*doc)["dir"] == "log") continue;
            out.push_back(doc);
        }
        return out;
    }
    // States of the app events in the trace.
    std::vector<std::string> EventStates() const {
        std::vector<std::string> states;
        for (auto& r : Trace()) {
            if (std::string((*r)["dir"].GetString()) != "app->sdk" ||
                std::string((*r)["entry"].GetString()) != "OnAppCustomCommandEvent")
                continue;
            rapidjson::Document event;
            event.Parse((*r)["json"].GetString());
            states.push_back(event["state"].GetString());
        }
        return states;
    }
    std::string Log() const { return ReadFile(dir / "log.txt"); }

    fs::path dir;
};

}  // namespace kor_test
