// A Lua game sends the socket client's web requests (KorSocket.HttpGet / HttpPost) to a loopback HTTP server
// and reads the answers: state, status, text, bytes, error and headers.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HostFixture.h"
#include "platform/lua/LuaState.h"
#include "sdk/GameModels.h"
#include "tests/common/Wait.h"

using namespace Kor::KorMGSDK;
using namespace std::chrono_literals;

namespace {

// The game: sends its requests from Main, waits for each in a coroutine and records what it read in the
// global `seen`; `done` turns true when every request has finished.
constexpr const char* kGame = R"lua(
seen = {}
done = false
local function record(name, req)
    seen[name] = {
        isDone = req.isDone, isSuccess = req.isSuccess, result = req.result, code = req.responseCode,
        error = req.error, text = req.text, data = req.data,
        header = req:GetResponseHeader("x-answer"), headers = req:GetResponseHeaders(),
        sentHeader = req:GetRequestHeader("Accept"), method = req.method,
    }
end
function Main(json)
    local base = "http://127.0.0.1:" .. PORT
    local requests = {
        get = KorSocket.HttpGet(base .. "/json?q=1", 5),
        post = KorSocket.HttpPost(base .. "/echo", '{"score":7}', 5),
        emptyPost = KorSocket.HttpPost(base .. "/echo", "", 5),
        bytes = KorSocket.HttpGet(base .. "/bytes", 5),
        missing = KorSocket.HttpGet(base .. "/missing", 5),
        refused = KorSocket.HttpGet("http://127.0.0.1:1/none", 5),
    }
    requests.get:SetRequestHeader("X-Game", "lua")
    local before = requests.get.isDone
    StartCoroutine(function()
        for name, req in pairs(requests) do
            local op = req:SendWebRequest()
            coroutine.yield(WaitUntil(function() return op.isDone end))
            record(name, op.webRequest)
        end
        unsentWasDone = before
        local ok, err = pcall(function() requests.get:Send() end)
        resendError = tostring(err)
        done = true
    end)
end
function Quit(json) end
)lua";

// Runs an HTTP server on a thread of its own beside the host. Its handlers note the headers they
// receive in the seen members, which the test reads after the game reports `done`, when the
// answers are in.
class LuaWebRequest : public hosttest::HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        server.Get("/json", [this](const httplib::Request& req, httplib::Response& res) {
            seenGameHeader = req.get_header_value("X-Game");
            seenGetType = req.get_header_value("Content-Type");
            res.set_header("X-Answer", "42");
            res.set_content("{\"q\":\"" + req.get_param_value("q") + "\"}", "application/json");
        });
        server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            seenPostTypes.push_back(req.get_header_value("Content-Type"));
            res.set_content("echo:" + req.body, "text/plain");
        });
        server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            // The length is given because the first byte is zero and would otherwise end the
            // string at once.
            res.set_content(std::string("\x00\x01\xfe\xff", 4), "application/octet-stream");
        });
        // One request per connection, so no idle connection is left open when TearDown stops the
        // server.
        server.set_keep_alive_max_count(1);
        // Binding on this thread makes the port known before the game's script is written; the
        // serving thread then just accepts.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server.listen_after_bind(); });
        // Waits for the accept loop, so that the requests and a later stop() meet a running
        // server.
        kor_test::WaitUntil([&] { return server.is_running(); }, 5000ms);
    }
    // stop() makes listen_after_bind return, which lets the join finish. The thread is not
    // joinable if SetUp gave up before starting it.
    void TearDown() override {
        server.stop();
        if (serving.joinable()) serving.join();
        HostFixture::TearDown();
    }
    // Compiles the expression into a global function of the game's own state, so it sees globals
    // such as `seen` but not the script's locals. T picks the type the result is converted to. A
    // game must be loaded, as the state pointer is used without a check.
    template <class T>
    T Eval(const std::string& expr) {
        luab::LuaState* lua = ToLuaGameLauncher::GetLuaState();
        lua->DoString("function __eval() return " + expr + " end", "=eval");
        return lua->GetFunction("__eval")->Invoke<T>();
    }

    httplib::Server server;
    std::thread serving;
    int port = 0;
    std::string seenGameHeader, seenGetType;
    std::vector<std::string> seenPostTypes;
};

TEST_F(LuaWebRequest, AGameSendsRequestsAndReadsTheAnswers) {
    auto dir = std::filesystem::path(hosttest::ScratchPath("kor-lua-web"));
    std::filesystem::create_directories(dir);
    // PORT goes in front of the script because the port differs from run to run and Main reads it
    // as a global.
    std::ofstream(dir / "main.lua") << "PORT = " << port << "\n" << kGame;
    RaiseEvent(1, "a2ms-notify-load-game", LoadGameModel(5, 1, dir.string()).ToJson());
    ASSERT_NE(ToLuaGameLauncher::GetLuaState(), nullptr);
    // A game whose Main failed (an error line) will never be done.
    kor_test::WaitUntil(
        [&] { return Eval<bool>("done") || log->Contains(eng::LogSeverity::Error, ""); },
        [] { eng::Engine::Step(0.016); });  // polls the transfers and resumes the game's coroutine
    // On failure this prints the last log line, which is where a Lua error in the game would show.
    ASSERT_TRUE(Eval<bool>("done")) << (log->Entries().empty() ? "" : log->Entries().back().message);

    // The script read isDone before sending anything.
    EXPECT_FALSE(Eval<bool>("unsentWasDone"));
    EXPECT_EQ(Eval<std::string>("seen.get.result"), "success");
    EXPECT_TRUE(Eval<bool>("seen.get.isDone and seen.get.isSuccess"));
    EXPECT_EQ(Eval<int>("seen.get.code"), 200);
    EXPECT_EQ(Eval<std::string>("seen.get.text"), "{\"q\":\"1\"}");
    // The script asks for "x-answer" while the server set "X-Answer": the lookup by name ignores
    // case. The table of headers below is indexed with the server's spelling.
    EXPECT_EQ(Eval<std::string>("seen.get.header"), "42");
    EXPECT_EQ(Eval<std::string>("seen.get.headers['X-Answer']"), "42");
    EXPECT_EQ(Eval<std::string>("seen.get.headers['Content-Type']"), "application/json");
    // The script never sets Accept, so this value is the request's own default.
    EXPECT_EQ(Eval<std::string>("seen.get.sentHeader"), "application/json");
    EXPECT_EQ(Eval<std::string>("seen.get.method"), "GET");
    EXPECT_EQ(Eval<std::string>("seen.get.error"), "");
    EXPECT_EQ(seenGameHeader, "lua");
    EXPECT_EQ(seenGetType, "application/json");

    EXPECT_EQ(Eval<std::string>("seen.post.text"), "echo:{\"score\":7}");
    EXPECT_EQ(Eval<std::string>("seen.post.method"), "POST");
    EXPECT_EQ(Eval<std::string>("seen.emptyPost.text"), "echo:");
    // The script walks its requests with pairs, whose order is not defined, so the two posts are
    // checked alike and not by position. The one with an empty body carries the type as well.
    EXPECT_EQ(seenPostTypes.size(), 2u);
    for (const std::string& type : seenPostTypes) EXPECT_EQ(type, "application/json");

    // Bytes arrive as they came, zero byte included.
    EXPECT_EQ(Eval<std::string>("seen.bytes.data"), std::string("\x00\x01\xfe\xff", 4));
    // Lua's length operator counts bytes, so 4 shows that the leading zero did not cut the data
    // short.
    EXPECT_EQ(Eval<int>("#seen.bytes.data"), 4);

    // Failures: a status of 400 or more, and no answer at all.
    EXPECT_EQ(Eval<std::string>("seen.missing.result"), "protocol error");
    // The server has no handler for /missing and answers 404, so there is a status to read.
    EXPECT_EQ(Eval<int>("seen.missing.code"), 404);
    EXPECT_FALSE(Eval<bool>("seen.missing.isSuccess"));
    EXPECT_EQ(Eval<std::string>("seen.refused.result"), "connection error");
    // No connection means no status line: the code stays 0, the error text is filled in, and a
    // header lookup gives nil, not an empty text.
    EXPECT_EQ(Eval<int>("seen.refused.code"), 0);
    EXPECT_NE(Eval<std::string>("seen.refused.error"), "");
    EXPECT_TRUE(Eval<bool>("seen.refused.header == nil"));

    // A request is sent once; a second send is a Lua error the game can catch.
    EXPECT_NE(Eval<std::string>("resendError").find("sent"), std::string::npos)
        << Eval<std::string>("resendError");
    // Names the same game and folder as the load event. It comes last because the Eval calls above
    // need the game's Lua state.
    RaiseEvent(2, "a2ms-notify-destroy-game", DestroyGameModel(5, 1, dir.string()).ToJson());
}

}  // namespace
