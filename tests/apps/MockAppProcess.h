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

#include "tests/common/ChildProcess.h"

namespace kor_test {

namespace fs = std::filesystem;

// Starts the built host binary, waits for it to end and turns what it leaves behind into strings,
// lines and JSON records. RunScript saves the script in the fixture's temporary directory, adds it
// to the options from Base and goes through RunMockApp to RunIn, which reaps the child before it
// returns. Base points the trace and log at that same directory, so Trace, EventStates and Log
// read files, not live state, and are meant to be called after a run.
inline const std::string kBinary = std::string(KOR_BUILD_DIR) + "/apps/mockapp/mockapp";
inline const fs::path kFixtures = fs::path(KOR_SOURCE_DIR) / "tests/apps/fixtures";

struct RunResult {
    // Stays -1 when the child could not be started or was ended by a signal, so a test that
    // expects a real exit status fails in both cases.
    int status = -1;
    std::string out, err;
};

// Runs a program (not through a shell) in the directory cwd with the arguments and extra environment, feeding
// stdinText; kills it after 60 s. With mergeErrors its standard error shares the output's pipe (all in out).
inline RunResult RunIn(const std::string& binary, const std::vector<std::string>& args, const fs::path& cwd,
                       const std::map<std::string, std::string>& env = {}, const std::string& stdinText = "",
                       bool mergeErrors = false) {
    const SpawnedChild child = Spawn(binary, args, cwd.string(), env, mergeErrors);
    if (child.pid < 0) return {};
    const pid_t pid = child.pid;
    if (!stdinText.empty()) {
        ssize_t w = write(child.in, stdinText.data(), stdinText.size());
        (void)w;
    }
    close(child.in);
    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = child.err < 0 ? 1 : 2;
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

// A file that does not exist reads as an empty string, so a missing log or trace looks the same as
// an empty one.
inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empty lines are dropped, so an index into the result is not a line number of the file.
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
    // The build's C# sample becomes sample game 4 of the data directory.
    void UseCSharpSample() {
        const fs::path csharp = fs::path(KOR_BUILD_DIR) / "data/Examples/3-ILRuntimeDemo/Output";
        ASSERT_TRUE(fs::exists(csharp / "main.dll.bytes")) << csharp;
        fs::create_directories(dir / "data/Examples/3-ILRuntimeDemo/Output");
        for (const auto& f : fs::directory_iterator(csharp))
            fs::copy_file(f.path(), dir / "data/Examples/3-ILRuntimeDemo/Output" / f.path().filename(),
                          fs::copy_options::overwrite_existing);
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
    // Every record of the trace (not the clock line), the log records ("dir":"log": warnings, errors, refused
    // commands) included.
    std::vector<std::shared_ptr<rapidjson::Document>> TraceRecords(bool withLog = true) const {
        std::vector<std::shared_ptr<rapidjson::Document>> out;
        for (const std::string& line : Lines(ReadFile(dir / "trace.jsonl"))) {
            auto doc = std::make_shared<rapidjson::Document>();
            doc->Parse(line.c_str());
            EXPECT_TRUE(doc->IsObject()) << line;
            if (!doc->IsObject()) continue;
            if (!withLog && doc->HasMember("dir") && (*doc)["dir"] == "log") continue;
            if (doc->HasMember("dir") && (*doc)["dir"] == "clock") continue;  // the run's clock, line 1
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
