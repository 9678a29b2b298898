// The socket client's HTTP helpers, its event queue and the web request type, used from C# against a loopback
// HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "hotfix_fixture.h"
#include "launchers/SdkHotfixBindings.h"
#include "platform/engine/WebRequest.h"
#include "platform/hotfix/AppDomain.h"
#include "tests/common/Wait.h"

using namespace Kor::KorMGSDK;
using namespace std::chrono_literals;
using hosttest::kSampleGame;
using hosttest::kTestAssemblies;
using hosttest::MakeGameDir;

namespace {

// Runs an HTTP server on a thread of its own and loads the test assembly as the game, whose static
// methods then send the requests. The server is listening before the game is loaded, and transfers
// advance only as the test steps frames.
class HotfixHttp : public hosttest::HotfixGameFixture {
  protected:
    void SetUp() override {
        HotfixGameFixture::SetUp();
        // Sends the request's Content-Type back in the body, so the report shows which header the
        // game's request carried.
        server.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Kor", "7");
            res.set_content("hi " + req.get_header_value("Content-Type"), "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body + " as " + req.get_header_value("Content-Type"), "text/plain");
        });
        server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            // The length is given because the second byte is zero. First and last byte are 255 and
            // 128, which the report must show as 5:255,128.
            res.set_content(std::string("\xff\x00\x01\x02\x80", 5), "application/octet-stream");
        });
        server.set_keep_alive_max_count(1);  // no idle keep-alive connection delays stop()
        // Binding before the thread starts makes the port known to Url without waiting for the
        // thread.
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server.listen_after_bind(); });
        kor_test::WaitUntil([&] { return server.is_running(); }, 5000ms);

        dir = MakeGameDir("hf-http", {{"KORCPP.dll.bytes", kSampleGame + "/KORCPP.dll.bytes"},
                                      {"main.dll.bytes", kTestAssemblies + "/HotfixLauncherTests.dll"}});
        Load(1, 1, dir);
        ASSERT_NE(Launcher()->Domain(), nullptr);
        // Borrowed from the launcher and valid only until the game is destroyed.
        domain = Launcher()->Domain();
    }
    void TearDown() override {
        server.stop();
        // The thread sits in listen_after_bind until stop() is called, so the join comes second.
        // It is not joinable when SetUp gave up before starting it.
        if (serving.joinable()) serving.join();
        HotfixGameFixture::TearDown();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // A missing method becomes an exception with its name, so a misspelt call fails the test
    // clearly.
    hotfix::Value Call(const char* method, std::vector<hotfix::Value> args = {}) {
        auto v = domain->InvokeStatic("LauncherTests.Http", method, args);
        if (!v) throw std::runtime_error(std::string("no method ") + method);
        return *v;
    }
    // Frames until the game's request is done (the frame loop polls transfers), bounded by time.
    bool FinishRequest() {
        return kor_test::WaitUntil([&] { return std::get<bool>(Call("IsDone")); },
                                   [] { eng::Engine::Step(0.016); });
    }

    httplib::Server server;
    std::thread serving;
    int port = 0;
    std::string dir;
    hotfix::AppDomain* domain = nullptr;
};

TEST_F(HotfixHttp, GameSendsRequestsAndReadsTheAnswers) {
    // Report: method|sent|done|success|result|status|text|bytes (count:first,last)|header|header from the
    // table|request's Accept|error
    struct Case {
        const char* name;
        std::string url;
        const char* body;  // null: a GET
        std::vector<std::string> parts;
    };
    // Each part must occur somewhere in the report. The body "hi application/json" has 3 + 16 = 19
    // bytes, from h (104) to n (110); the posted one has 7 + 4 + 16 = 27, from the brace (123) to
    // n. A refused connection has status 0 and no bytes.
    const Case cases[] = {
        {"get",
         Url("/hello"),
         nullptr,
         {"GET|True|True|True|success|200|hi application/json|19:104,110|7|7|application/json|no error"}},
        {"post with body",
         Url("/echo"),
         "{\"a\":1}",
         {"POST|True|True|True|success|200|{\"a\":1} as "
          "application/json|27:123,110|null|null|application/json|"
          "no error"}},
        {"bytes", Url("/bytes"), nullptr, {"|True|success|200|", "|5:255,128|", "|no error"}},
        {"not found", Url("/missing"), nullptr, {"|False|protocol error|404|", "|error"}},
        {"refused", "http://127.0.0.1:1/", nullptr, {"|False|connection error|0|", "|0:|", "|error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body != nullptr)
            Call("Post", {c.url, std::string(c.body)});
        else
            Call("Get", {c.url});
        ASSERT_TRUE(FinishRequest());
        const std::string report = std::get<std::string>(Call("Report"));
        for (const std::string& part : c.parts) EXPECT_NE(report.find(part), std::string::npos) << report;
        // A request can be sent once, whether it succeeded or failed.
        EXPECT_EQ(std::get<std::string>(Call("SendAgain")), "InvalidOperationException");
    }
    // Requests are released by Dispose (the replaced ones by their finalizers, later), and with their game,
    // which aborts one still in flight.
    const size_t held = HotfixWebRequestCount();
    // How many replaced requests are still held depends on the finalizers, so only a lower bound
    // is certain; Drop must then lower the count by exactly one.
    ASSERT_GE(held, 1u);
    Call("Drop");
    EXPECT_EQ(HotfixWebRequestCount(), held - 1);
    Call("Get", {Url("/hello")});
    // No frame has been stepped since the request was sent, so it is still in flight when the
    // destroy comes.
    EXPECT_EQ(eng::WebRequest::InFlightCount(), 1u);
    Destroy(2, 1, dir);
    EXPECT_EQ(eng::WebRequest::InFlightCount(), 0u);
    EXPECT_EQ(HotfixWebRequestCount(), 0u);
}

TEST_F(HotfixHttp, GameUsesTheSocketEventQueue) {
    EXPECT_EQ(std::get<std::string>(Call("Queue")), "text:one;bytes:7;refused;");
}

}  // namespace
