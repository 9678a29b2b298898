// The mock host's web panel (--panel) and watch-and-reload (--watch), driven over HTTP on 127.0.0.1 against a
// running mockapp process: the token, the loopback-only server, the event stream, clicks that take the press
// path, and reloads after edits (a broken one included).
#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/apps/AuthorProcess.h"

namespace kor_test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWait = std::chrono::seconds(20);

// A mockapp process that runs while the test talks to it; its standard output is read as it comes.
class LiveMockApp {
  public:
    LiveMockApp(const std::vector<std::string>& args, const fs::path& cwd) {
        const SpawnedChild child = Spawn(kBinary, args, cwd.string(), {}, /*mergeErrors=*/true);
        if (child.pid < 0) return;
        pid_ = child.pid;
        close(child.in);  // no input: the run is driven over HTTP
        fd_ = child.out;
        reader_ = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~LiveMockApp() {
        if (pid_ > 0 && status_ < -1) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::string output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    // The port of "mockapp panel at http://127.0.0.1:PORT/", or 0 when it is not printed in time.
    int PanelPort() {
        const std::regex line(R"(mockapp panel at http://127\.0\.0\.1:(\d+)/\n)");
        for (auto end = Clock::now() + kWait; Clock::now() < end;) {
            std::smatch m;
            std::string out = output();
            if (std::regex_search(out, m, line)) return std::stoi(m[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    // The exit status (-1 when killed by a signal); the process is killed after the wait.
    int Wait(std::chrono::seconds limit = kWait) {
        if (status_ >= -1) return status_;
        for (auto end = Clock::now() + limit; Clock::now() < end;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = -1;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -2;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
};

// One server-sent event.
struct Sse {
    std::string id, event, data;
};

std::vector<Sse> ParseEvents(const std::string& text) {
    std::vector<Sse> events;
    Sse current;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!current.event.empty()) events.push_back(current);
            current = Sse();
        } else if (line.rfind("id: ", 0) == 0) {
            current.id = line.substr(4);
        } else if (line.rfind("event: ", 0) == 0) {
            current.event = line.substr(7);
        } else if (line.rfind("data: ", 0) == 0) {
            current.data = line.substr(6);
        }
    }
    return events;
}

rapidjson::Document Json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    return doc;
}

std::string Member(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

// Waits until the log (as readLog reads it) holds text at least count times.
bool WaitForLog(const std::function<std::string()>& readLog, const std::string& text, int count,
                std::chrono::seconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
        std::string log = readLog();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        if (n >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A TCP connection to 127.0.0.1:port whose reads wait at most 20 s; -1 when it cannot connect.
int ConnectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return -1;
    }
    return s;
}

class PanelProcessTest : public MockAppProcessTest {
  protected:
    void TearDown() override {
        app.reset();
        MockAppProcessTest::TearDown();
    }
    // Starts mockapp with the panel on a free port and reads its token from the page.
    void StartPanel(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = Base();
        args.resize(args.size() - 2);  // --max-seconds: longer than the fixture's
        args.insert(args.end(), {"--max-seconds", "60", "--panel"});
        args.insert(args.end(), extra.begin(), extra.end());
        app = std::make_unique<LiveMockApp>(args, dir);
        port = app->PanelPort();
        ASSERT_GT(port, 0) << app->output();
        httplib::Client client("127.0.0.1", port);
        auto page = client.Get("/");
        ASSERT_TRUE(page) << httplib::to_string(page.error());
        ASSERT_EQ(page->status, 200);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page->body, m,
                                      std::regex(R"re(name="panel-token" content="([0-9a-f]{32})")re")));
        token = m[1];
    }
    httplib::Result Post(const std::string& path, const std::string& body,
                         std::optional<std::string> withToken) {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (withToken) headers.emplace("X-Panel-Token", *withToken);
        return client.Post(path.c_str(), headers, body, "application/json");
    }
    void Press(const std::string& button) {
        auto r = Post("/api/press", "{\"button\":\"" + button + "\"}", token);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }
    void Quit() {
        auto r = Post("/api/quit", "{}", token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(app->Wait(), 0) << app->output();
    }
    // Reads the event stream from after since until done says the events read so far suffice; fails after
    // the wait.
    std::vector<Sse> ReadEvents(const std::function<bool(const std::vector<Sse>&)>& done, int64_t since = 0) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(5, 0);
        std::string text;
        std::vector<Sse> events;
        bool enough = false;
        const auto end = Clock::now() + kWait;
        client.Get(("/api/events?since=" + std::to_string(since)).c_str(), [&](const char* data, size_t n) {
            text.append(data, n);
            events = ParseEvents(text);
            enough = done(events);
            return !enough && Clock::now() < end;
        });
        EXPECT_TRUE(enough) << "the stream ended without what the test waits for; it had:\n"
                            << text.substr(0, 4000);
        return events;
    }
    // Waits for a line of the log file holding text, at least count times.
    bool WaitLog(const std::string& text, int count = 1) {
        return WaitForLog([this] { return Log(); }, text, count, kWait);
    }

    std::unique_ptr<LiveMockApp> app;
    int port = 0;
    std::string token;
};

bool HasTrace(const std::vector<Sse>& events, const std::string& dir, const std::string& state) {
    for (const Sse& e : events) {
        if (e.event != "trace") continue;
        rapidjson::Document d = Json(e.data);
        if (d.IsObject() && Member(d, "dir") == dir && Member(d, "state") == state) return true;
    }
    return false;
}

TEST_F(PanelProcessTest, ClicksAndQuitNeedThisRunsTokenAndTheTokenIsNotLogged) {
    StartPanel();
    std::string wrong = token;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string> token;
    };
    const std::vector<Case> cases = {
        {"press without a token", "/api/press", std::nullopt},
        {"press with an empty token", "/api/press", std::string()},
        {"press with another token of the same length", "/api/press", wrong},
        {"press with the token and more", "/api/press", token + "0"},
        {"press with a prefix of the token", "/api/press", token.substr(0, 16)},
        {"quit without a token", "/api/quit", std::nullopt},
        {"quit with another token", "/api/quit", wrong},
    };
    for (const Case& c : cases) {
        auto r = Post(c.path, R"({"button":"btn_load_mg1"})", c.token);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 403) << c.what << ": " << r->body;
    }
    // A press with the token goes through; the refused ones queued nothing before it (clicks run in order).
    Press("btn_app_common_self_end");
    auto events =
        ReadEvents([](const std::vector<Sse>& e) { return HasTrace(e, "app->sdk", "app_common_self_end"); });
    EXPECT_FALSE(HasTrace(events, "app->sdk", "a2ms-notify-load-game"));
    // Bad requests with the token: not JSON, no such button.
    for (const auto& [body, status] : std::vector<std::pair<std::string, int>>{
             {"btn_load_mg1", 400}, {R"({"button":1})", 400}, {R"({"button":"btn_pause"})", 404}}) {
        auto r = Post("/api/press", body, token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status) << body;
    }
    Quit();
    EXPECT_EQ(Log().find(token), std::string::npos);
    EXPECT_EQ(app->output().find(token), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "trace.jsonl").find(token), std::string::npos);
}

// The listening socket's local addresses for a TCP port, from /proc/net/tcp and tcp6 ("0100007F" is
// 127.0.0.1).
std::vector<std::string> ListeningAddresses(int port) {
    std::vector<std::string> found;
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::stringstream s(line);
            std::string slot, local, remote, state;
            s >> slot >> local >> remote >> state;
            size_t colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == hexPort)
                found.push_back(local.substr(0, colon));
        }
    }
    return found;
}

TEST_F(PanelProcessTest, ServesLoopbackOnlyAndRefusesOtherHostNames) {
    StartPanel();
    EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>{"0100007F"});
    const std::string p = std::to_string(port);
    struct Case {
        std::string host;
        int status;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:" + p, 200},    {"localhost:" + p, 200},
        {"LOCALHOST:" + p, 200},    {"[::1]:" + p, 200},
        {"127.0.0.1", 200},         {"evil.example", 403},
        {"evil.example:" + p, 403}, {"localhost.evil.example:" + p, 403},
        {"127.0.0.1:1", 403},       {"127.0.0.1:" + p + "0", 403},
        {"192.168.1.10:" + p, 403}, {"", 403},
    };
    for (const Case& c : cases) {
        httplib::Client client("127.0.0.1", port);
        auto r = client.Get("/api/state", {{"Host", c.host}});
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << "Host: " << c.host;
    }
    // The page may not be framed by another page.
    httplib::Client client("127.0.0.1", port);
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    Quit();
}

TEST_F(PanelProcessTest, AFixedPortInUseIsAStartFailure) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const int taken = ntohs(addr.sin_port);
    RunResult r = RunMockApp({"--data-path", (dir / "data").string(), "--panel", std::to_string(taken)});
    close(s);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("--panel: cannot bind 127.0.0.1:" + std::to_string(taken)), std::string::npos)
        << r.err;
}

TEST_F(PanelProcessTest, EventStreamCarriesTraceRowsLogLinesAndTheSceneState) {
    StartPanel();
    Press("btn_load_mg1");
    auto events = ReadEvents([](const std::vector<Sse>& e) {
        return HasTrace(e, "sdk->app", "a2ms-notify-load-game") && HasTrace(e, "app->sdk", "m2as-login");
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "hello");
    // Trace rows are the trace's records, in order, numbered by the stream; log lines carry severity and
    // frame.
    int64_t lastId = 0, lastSeq = 0;
    bool sawLog = false, sawGameState = false;
    for (const Sse& e : events) {
        if (!e.id.empty()) {
            EXPECT_GT(std::stoll(e.id), lastId);
            lastId = std::stoll(e.id);
        }
        rapidjson::Document d = Json(e.data);
        ASSERT_TRUE(d.IsObject()) << e.data;
        if (e.event == "trace") {
            EXPECT_GT(d["seq"].GetInt64(), lastSeq);
            lastSeq = d["seq"].GetInt64();
            EXPECT_NE(Member(d, "dir"), "log");
        } else if (e.event == "log") {
            sawLog = sawLog || Member(d, "message").find("MockAppLaunchGame OnLoadMG") != std::string::npos;
            EXPECT_TRUE(d.HasMember("frame"));
        } else if (e.event == "state") {
            ASSERT_TRUE(d["buttons"].IsArray());
            EXPECT_EQ(d["buttons"].Size(), 28u);
            if (d["game"]["mgId"].GetInt64() == 110000000000000) sawGameState = true;
        }
    }
    EXPECT_TRUE(sawLog);
    // The state shown once the load is answered names the game (it may come in a later event).
    if (!sawGameState) {
        ReadEvents([](const std::vector<Sse>& e) {
            for (const Sse& x : e) {
                if (x.event != "state") continue;
                rapidjson::Document d = Json(x.data);
                if (d["game"]["mgId"].GetInt64() == 110000000000000) return true;
            }
            return false;
        });
    }
    // The login code is not in the state; the trace rows carry it masked, as the trace file does.
    {
        httplib::Client client("127.0.0.1", port);
        auto state = client.Get("/api/state");
        ASSERT_TRUE(state);
        EXPECT_NE(state->body.find(R"("code":{"fetched":true)"), std::string::npos) << state->body;
    }

    // The show switch: the scene's Root goes inactive, its buttons with it, the switch itself stays.
    Press("btn_show");
    ReadEvents([](const std::vector<Sse>& e) {
        for (const Sse& x : e) {
            if (x.event != "state") continue;
            rapidjson::Document d = Json(x.data);
            bool rootHidden = false, showActive = false;
            for (const auto& b : d["buttons"].GetArray()) {
                if (Member(b, "name") == "btn_app_common_self_in_true") rootHidden = !b["active"].GetBool();
                if (Member(b, "name") == "btn_show") showActive = b["active"].GetBool();
            }
            if (rootHidden && showActive) return true;
        }
        return false;
    });
    // Resuming after an id gives only what came after it.
    Press("btn_show");  // shows the root again
    Press("btn_app_common_self_end");
    auto resumed = ReadEvents(
        [](const std::vector<Sse>& e) { return HasTrace(e, "sdk->app", "app_common_self_end"); }, lastId);
    EXPECT_FALSE(HasTrace(resumed, "app->sdk", "a2ms-notify-load-game"));
    for (const Sse& e : resumed)
        if (!e.id.empty()) {
            EXPECT_GT(std::stoll(e.id), lastId);
        }
    Quit();
}

// The app->sdk texts of a trace, each as entry, state and data with login codes (which differ per run) cut.
std::vector<std::string> HostTexts(const std::vector<std::shared_ptr<rapidjson::Document>>& trace) {
    std::vector<std::string> out;
    const std::regex code(R"re(((?:code|trace_id)\\*"\s*:\s*\\*")[^"\\]*)re");
    for (const auto& r : trace) {
        if (Member(*r, "dir") != "app->sdk") continue;
        out.push_back(Member(*r, "entry") + " " + Member(*r, "state") + " " +
                      std::regex_replace(Member(*r, "data_json"), code, "$1CODE"));
    }
    return out;
}

TEST_F(PanelProcessTest, AClickIsThePressCommandsClick) {
    // A hidden button (btn_show first) does not take the click, in both; the others send their events.
    const std::vector<std::string> buttons = {
        "btn_load_mg1", "btn_app_common_self_in_true",     "btn_show",       "btn_app_common_self_kick",
        "btn_show",     "btn_app_common_open_sound_false", "btn_destroy_mg1"};
    std::string script;
    for (const std::string& b : buttons) {
        script += "press " + b + "\n";
        // The game's expireCode brings a new code with an update-code event some frames later.
        if (b == "btn_load_mg1") script += "wait-log \"EchoGame update code\"\n";
        if (b == "btn_destroy_mg1") script += "wait-log \"EchoGame Quit\"\n";
    }
    RunResult pressed = RunScript(script);
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    const std::vector<std::string> byScript = HostTexts(Trace());
    const std::string scriptLog = Log();
    ASSERT_NE(scriptLog.find("mockapp press btn_app_common_self_kick: the button did not take the click"),
              std::string::npos);

    StartPanel();
    // Each click once the previous one's effect is seen (the load waits for its login code).
    const std::vector<std::pair<std::string, std::string>> effects = {
        {"btn_load_mg1", "a2ms-update-code"},
        {"btn_app_common_self_in_true", "app_common_self_in"},
        {"btn_show", ""},
        {"btn_app_common_self_kick", ""},
        {"btn_show", ""},
        {"btn_app_common_open_sound_false", "app_common_open_sound"},
        {"btn_destroy_mg1", "a2ms-notify-destroy-game"},
    };
    for (const auto& effect : effects) {
        Press(effect.first);
        const std::string& state = effect.second;
        if (!state.empty())
            ReadEvents([&](const std::vector<Sse>& e) { return HasTrace(e, "sdk->app", state); });
    }
    ASSERT_TRUE(WaitLog("mockapp panel btn_app_common_self_kick: the button did not take the click"));
    ASSERT_TRUE(WaitLog("EchoGame Quit"));
    Quit();
    // The panel's run ends with the teardown's destroy event; the script's run too.
    EXPECT_EQ(HostTexts(Trace()), byScript);
}

// A raw request on its own connection: the answer's bytes until the server closes (20 s at most).
std::string RawRequest(int port, const std::string& bytes) {
    const int s = ConnectLoopback(port);
    std::string answer;
    if (s < 0) return answer;
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may refuse before it read everything
        sent += static_cast<size_t>(n);
    }
    char buf[4096];
    for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    close(s);
    return answer;
}

int StatusOf(const std::string& answer) {
    std::smatch m;
    return std::regex_search(answer, m, std::regex(R"(^HTTP/1\.1 (\d{3}) )")) ? std::stoi(m[1]) : 0;
}

TEST_F(PanelProcessTest, TheLogStreamMarksTheGamesOwnLines) {
    // The C# sample of the build as sample game 4: KorLogger and mgLog from C#; the fixture: KorLogger from
    // Lua.
    ASSERT_NO_FATAL_FAILURE(UseCSharpSample());
    StartPanel();
    Press("btn_load_mg1");
    ASSERT_TRUE(WaitLog("EchoGame login answered"));
    Press("btn_destroy_mg1");
    ASSERT_TRUE(WaitLog("EchoGame Quit"));
    Press("btn_load_mg4");
    ASSERT_TRUE(WaitLog("ILRuntimeDemo Main"));
    ASSERT_TRUE(WaitLog("KorFSMMG {"));  // what the game sent through mgLog, as the host logs it
    // Every line of the stream: the game's own ones, and lines of the SDK and the host about the same calls.
    struct Case {
        const char* text;
        bool game;
    };
    const std::vector<Case> cases = {
        {"EchoGame Main", true},                  // Lua KorLogger
        {"ILRuntimeDemo Main mgId", true},        // C# KorLogger
        {"KorFSMMG {", true},                     // the game's mgLog text
        {"KorFSTMG mgLog dataJson", false},       // the SDK's line about that command
        {"MockAppLaunchGame OnLoadMG", false},    // the host's
        {"OnAppCustomCommandEvent json", false},  // the SDK's
    };
    std::map<std::string, std::set<bool>> seen;
    ReadEvents([&](const std::vector<Sse>& events) {
        seen.clear();
        for (const Sse& e : events) {
            if (e.event != "log") continue;
            rapidjson::Document d = Json(e.data);
            for (const Case& c : cases)
                if (Member(d, "message").find(c.text) != std::string::npos)
                    seen[c.text].insert(d["game"].GetBool());
        }
        return seen.size() == cases.size();
    });
    for (const Case& c : cases) EXPECT_EQ(seen[c.text], std::set<bool>{c.game}) << c.text;
    Quit();
}

TEST_F(PanelProcessTest, TheEventFormsPostRaisesEventsOnTheScriptsPathAndRefusesAsTheScriptDoes) {
    // The script's refusals, line by line.
    struct Case {
        std::string state, json;
    };
    const std::vector<Case> bad = {
        {"a2ms-notify-pause-game", "{"},
        {"a2ms-notify-pause-game", "{} trailing"},
        {"a2ms-notify-pause-game", std::string("{\"a\":\"\0\"}", 9)},
        {"a2ms-notify-pause-game", "{\"a\":\"\xff\"}"},
        {"bad\xfe", "{}"},
        {"a2ms-notify-pause-game", ""},
    };
    std::vector<std::string> scriptSays;
    for (const Case& c : bad) {
        RunResult r = RunScript("event " + c.state + " " + c.json + "\n");
        EXPECT_EQ(r.status, 2) << c.json;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("run\\.script:1: ([^\n]*)"))) << r.err;
        scriptSays.push_back(m[1]);
    }
    StartPanel();
    auto json = [](const std::string& s) {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
        return std::string(b.GetString(), b.GetSize());
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string body = "{\"state\":" + json(bad[i].state) + ",\"json\":" + json(bad[i].json) + "}";
        auto r = Post("/api/event", body, token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body;
        EXPECT_EQ(r->body, scriptSays[i] + "\n") << body;
    }
    // Not the form's shape.
    for (const std::string& body : {std::string("not json"), std::string(R"({"state":"x"})"),
                                    std::string(R"({"state":1,"json":"{}"})"), std::string("[]")}) {
        auto r = Post("/api/event", body, token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body;
    }
    // Accepted ones reach the SDK in order, as the script's event lines do, the custom one to the game.
    for (const auto& [state, data] : std::vector<std::pair<std::string, std::string>>{
             {"a2ms-notify-pause-game", "{}"}, {"my_custom_state", R"({"n":7})"}}) {
        auto r = Post("/api/event", "{\"state\":" + json(state) + ",\"json\":" + json(data) + "}", token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
    }
    ReadEvents([](const std::vector<Sse>& e) {
        return HasTrace(e, "app->sdk", "a2ms-notify-pause-game") &&
               HasTrace(e, "app->sdk", "my_custom_state");
    });
    Quit();
    std::vector<std::string> states = EventStates();
    const auto pause = std::find(states.begin(), states.end(), "a2ms-notify-pause-game");
    ASSERT_NE(pause, states.end());
    EXPECT_NE(std::find(pause, states.end(), "my_custom_state"), states.end());
}

TEST_F(PanelProcessTest, NewPostsKeepTheTokenHostAndOriginRules) {
    StartPanel();
    const std::string p = std::to_string(port);
    const std::string event = R"({"state":"a2ms-notify-pause-game","json":"{}"})";
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"event without a token", "/api/event", {}, 403},
        {"event with another token", "/api/event", {{"X-Panel-Token", std::string(32, '0')}}, 403},
        {"event for another host",
         "/api/event",
         {{"X-Panel-Token", token}, {"Host", "evil.example:" + p}},
         403},
        {"event from another origin",
         "/api/event",
         {{"X-Panel-Token", token}, {"Origin", "http://evil.example"}},
         403},
        {"event from a page of another port",
         "/api/event",
         {{"X-Panel-Token", token}, {"Origin", "http://127.0.0.1:1"}},
         403},
        {"event marked cross-site",
         "/api/event",
         {{"X-Panel-Token", token}, {"Sec-Fetch-Site", "cross-site"}},
         403},
        {"event marked same-site",
         "/api/event",
         {{"X-Panel-Token", token}, {"Sec-Fetch-Site", "same-site"}},
         403},
        {"event with origin null", "/api/event", {{"X-Panel-Token", token}, {"Origin", "null"}}, 403},
        {"quit from another origin",
         "/api/quit",
         {{"X-Panel-Token", token}, {"Origin", "http://evil.example"}},
         403},
        {"event from the page",
         "/api/event",
         {{"X-Panel-Token", token}, {"Origin", "http://127.0.0.1:" + p}, {"Sec-Fetch-Site", "same-origin"}},
         200},
    };
    for (const Case& c : cases) {
        httplib::Client client("127.0.0.1", port);
        auto r = client.Post(c.path.c_str(), c.headers, event, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    // Reads of other sites are refused too: the state, the event stream.
    for (const char* path : {"/api/state", "/api/events"})
        for (const httplib::Headers& h : {httplib::Headers{{"Origin", "http://evil.example"}},
                                          httplib::Headers{{"Sec-Fetch-Site", "cross-site"}}}) {
            httplib::Client client("127.0.0.1", port);
            auto r = client.Get(path, h);
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 403) << path << " " << h.begin()->first;
        }
    // The page itself may be opened from a link anywhere: it holds no answer another site can read.
    httplib::Client client("127.0.0.1", port);
    auto page = client.Get("/", {{"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // A quit without any body (no Content-Length) is served at once.
    EXPECT_EQ(StatusOf(RawRequest(port, "POST /api/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                                            "\r\nX-Panel-Token: " + token + "\r\n\r\n")),
              200);
    EXPECT_EQ(app->Wait(), 0) << app->output();
}

TEST_F(PanelProcessTest, OtherStreamsCannotTakeThePagesStreamSlots) {
    StartPanel();
    // Streams without the token, held open until the end of the test.
    std::vector<int> held;
    const std::string p = std::to_string(port);
    auto open = [&](const std::string& query) {
        const int s = ConnectLoopback(port);
        EXPECT_GE(s, 0);
        const std::string request =
            "GET /api/events" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n";
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[512];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        held.push_back(s);
        return n > 0 ? StatusOf(std::string(buf, static_cast<size_t>(n))) : 0;
    };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(open(""), 200) << i;
    EXPECT_EQ(open(""), 503);
    EXPECT_EQ(open("?token=" + std::string(32, '0')), 403);
    // The page's stream still gets in, with its token.
    EXPECT_EQ(open("?since=0&token=" + token), 200);
    for (int s : held) close(s);
    Quit();
}

TEST_F(PanelProcessTest, OversizedAndSlowRequestsAreRefusedAndDoNotStarveThePage) {
    StartPanel();
    const std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::string manyHeaders, manyBytes;
    for (int i = 0; i < 100; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    for (int i = 0; i < 3; ++i)
        manyBytes += "X-Big" + std::to_string(i) + ": " + std::string(7000, 'v') + "\r\n";
    std::string million;
    for (int i = 0; i < 200000; ++i) million += "X: v\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"64 headers",
         head +
             [] {
                 std::string h;
                 for (int i = 0; i < 62; ++i) h += "X-H" + std::to_string(i) + ": v\r\n";
                 return h;
             }() +
             "\r\n",
         200},
        {"100 headers", head + manyHeaders + "\r\n", 431},
        {"21 KB of headers", head + manyBytes + "\r\n", 431},
        {"200,000 headers", head + million + "\r\n", 431},
        {"a body over 4 KiB",
         "POST /api/press HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Panel-Token: " + token +
             "\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, ' '),
         413},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusOf(RawRequest(port, c.request)), c.status) << c.what;

    // 80 peers that send their heads a few bytes at a time and never finish them.
    std::vector<int> slow;
    for (int i = 0; i < 80; ++i) {
        const int s = ConnectLoopback(port);
        ASSERT_GE(s, 0);
        send(s, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL);
        slow.push_back(s);
    }
    // The page is served meanwhile, and the slow peers are still waited for when it is.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(20, 0);
    auto page = client.Get("/");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    int waiting = 0;
    for (int s : slow) {
        char c;
        if (recv(s, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++waiting;
    }
    EXPECT_GT(waiting, 0);
    // Each slow peer is answered 408 and closed.
    std::map<int, int> answers;
    for (int s : slow) {
        std::string answer;
        char buf[512];
        for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
        ++answers[StatusOf(answer)];
        close(s);
    }
    EXPECT_EQ(answers[408], 80);
    Quit();
}

class WatchProcessTest : public PanelProcessTest {
  protected:
    void SetUp() override {
        PanelProcessTest::SetUp();
        game = dir / "game";
        fs::create_directories(game);
        original = ReadFile(kFixtures / "echo_game/main.lua");
        Save(original);
    }
    void Save(const std::string& text) {
        // Written in place, as most editors do; inotify sees the modification and the close.
        std::ofstream(game / "main.lua", std::ios::binary | std::ios::trunc) << text;
    }
    fs::path game;
    std::string original;
};

TEST_F(WatchProcessTest, AnEditReloadsTheGameAndABrokenSaveIsReportedUntilTheNextSave) {
    StartPanel({"--game", game.string(), "--watch"});
    ASSERT_TRUE(WaitLog("mockapp --watch: watching " + game.string()));
    ASSERT_TRUE(WaitLog("EchoGame Main"));

    const std::string reloaded = "mockapp --watch: game 110000000000000 reloaded";
    Save(original + "\n-- an edit\n");
    ASSERT_TRUE(WaitLog(reloaded)) << Log();
    EXPECT_TRUE(WaitLog("EchoGame Quit"));
    EXPECT_TRUE(WaitLog("EchoGame Main", 2));
    EXPECT_NE(Log().find("mockapp --watch: " + (game / "main.lua").string() + " changed; reloading game"),
              std::string::npos);

    // Half a file: the game does not load, the error names file and line, the host goes on.
    Save(original.substr(0, original.size() / 2));
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 did not load: ")) << Log();
    const std::string log = Log();
    const size_t failed = log.find("mockapp --watch: game 110000000000000 did not load: ");
    const std::string line = log.substr(failed, log.find('\n', failed) - failed);
    EXPECT_TRUE(std::regex_search(line, std::regex((game / "main.lua").string() + ":\\d+: "))) << line;
    // The page shows it too.
    ReadEvents([](const std::vector<Sse>& e) {
        for (const Sse& x : e) {
            if (x.event != "state") continue;
            rapidjson::Document d = Json(x.data);
            if (d["watch"].IsObject() && d["watch"]["failed"].GetBool() &&
                Member(d["watch"], "message").find("did not load") != std::string::npos)
                return true;
        }
        return false;
    });

    // The next save recovers.
    Save(original);
    ASSERT_TRUE(WaitLog(reloaded, 2)) << Log();
    EXPECT_TRUE(WaitLog("EchoGame Main", 3));
    Quit();
}

TEST_F(WatchProcessTest, WatchWithoutThePanelFollowsNewFoldersAndIgnoresEditorFiles) {
    // No panel: the watcher reloads through the same buttons.
    std::vector<std::string> args = Base();
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--max-seconds", "60", "--game", game.string(), "--watch", "--seconds", "30"});
    app = std::make_unique<LiveMockApp>(args, dir);
    ASSERT_TRUE(WaitLog("EchoGame Main"));
    // Editor files are not changes of the game: the reload that follows names the folder made after them
    // (a reload names the first change of its batch).
    std::ofstream(game / ".main.lua.swp") << "x";
    std::ofstream(game / "main.lua~") << "x";
    fs::create_directories(game / "lib");
    ASSERT_TRUE(WaitLog("mockapp --watch: " + (game / "lib").string() + " changed; reloading game")) << Log();
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded"));
    // A file in the new folder is watched too.
    std::ofstream(game / "lib/util.lua") << "return {}\n";
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded", 2)) << Log();
    EXPECT_NE(Log().find((game / "lib/util.lua").string() + " changed"), std::string::npos);
    EXPECT_EQ(Log().find(".swp changed"), std::string::npos);
    EXPECT_EQ(Log().find("main.lua~ changed"), std::string::npos);
}

TEST_F(WatchProcessTest, ASaveThroughATemporaryFileNamesTheSavedFile) {
    std::vector<std::string> args = Base();
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--max-seconds", "60", "--game", game.string(), "--watch", "--seconds", "30"});
    app = std::make_unique<LiveMockApp>(args, dir);
    ASSERT_TRUE(WaitLog("EchoGame Main"));
    // As sed -i and many editors save: a temporary file in the folder, written, then renamed over the file.
    const fs::path temp = game / "sedyf8oDd";
    std::ofstream(temp, std::ios::binary) << original << "\n-- saved through a temporary file\n";
    fs::rename(temp, game / "main.lua");
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded")) << Log();
    EXPECT_NE(Log().find("mockapp --watch: " + (game / "main.lua").string() + " changed; reloading game"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("sedyf8oDd"), std::string::npos) << Log();
}

TEST_F(WatchProcessTest, AFolderMovedAwayAndCopiedBackIsWatchedAgain) {
    std::vector<std::string> args = Base();
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--max-seconds", "60", "--game", game.string(), "--watch", "--seconds", "40"});
    app = std::make_unique<LiveMockApp>(args, dir);
    ASSERT_TRUE(WaitLog("EchoGame Main"));
    const fs::path away = dir / "game.moved";
    fs::rename(game, away);
    ASSERT_TRUE(WaitLog("mockapp --watch: " + game.string() + " was moved or deleted")) << Log();
    fs::copy(away, game, fs::copy_options::recursive);
    ASSERT_TRUE(WaitLog("mockapp --watch: " + game.string() + " is back; watching it again")) << Log();
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded")) << Log();
    // The folder put back is the one watched: an edit there reloads, one in the moved folder does not.
    std::ofstream(away / "main.lua", std::ios::app) << "\n-- an edit of the old folder\n";
    Save(original + "\n-- an edit of the folder put back\n");
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded", 2)) << Log();
    EXPECT_EQ(Log().find(away.string()), std::string::npos) << Log();
}

// A C# game made and built by korgame, then run under --watch.
class WatchCSharpProcessTest : public AuthorTest {
  protected:
    void TearDown() override {
        app.reset();
        AuthorTest::TearDown();
    }
    bool WaitLog(const std::string& text, int count = 1) {
        return WaitForLog([this] { return Log(); }, text, count, std::chrono::seconds(60));
    }
    std::unique_ptr<LiveMockApp> app;
};

TEST_F(WatchCSharpProcessTest, ASaveOfTheSourceIsRebuiltBeforeTheReloadAndABuildErrorIsReported) {
    ASSERT_EQ(Korgame({"new", "cs", "g"}).status, 0);
    RunResult built = Korgame({"build", "g"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const fs::path g = dir / "g";
    std::vector<std::string> args = Base();
    args.resize(args.size() - 2);
    args.insert(args.end(), {"--max-seconds", "120", "--game", g.string(), "--watch", "--seconds", "100"});
    app = std::make_unique<LiveMockApp>(args, dir);
    ASSERT_TRUE(WaitLog("MyGame Main")) << Log();
    const std::string source = ReadFile(g / "main.cs");
    auto save = [&](const std::string& text) {
        std::ofstream(g / "main.cs", std::ios::binary | std::ios::trunc) << text;
    };
    // The edit's new text runs after the reload: the game was built again from the saved source.
    save(std::regex_replace(source, std::regex("\"MyGame\""), "\"MyEdit\""));
    ASSERT_TRUE(WaitLog("mockapp --watch: " + (g / "main.cs").string() + " changed; rebuilding game"))
        << Log();
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 reloaded")) << Log();
    EXPECT_TRUE(WaitLog("MyEdit Main")) << Log();
    // A save that does not compile: reported with the compiler's error, and the game that runs goes on.
    save(source + "\nthis does not compile\n");
    ASSERT_TRUE(WaitLog("mockapp --watch: game 110000000000000 did not build: ")) << Log();
    const std::string log = Log();
    const size_t at = log.find("did not build: ");
    EXPECT_TRUE(std::regex_search(log.substr(at, log.find('\n', at) - at),
                                  std::regex(R"(main\.cs\(\d+,\d+\): error CS)")))
        << log.substr(at, 400);
    EXPECT_EQ(LogLinesWith("MyEdit Quit").size(), 0u) << Log();
    EXPECT_EQ(LogLinesWith("warning\tmockapp --watch: game 110000000000000 did not build").size(), 1u);
}

}  // namespace
}  // namespace kor_test
