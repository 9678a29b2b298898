/*
 * Sends requests to httplib servers running inside the test process and checks the result, status,
 * body, headers and error text that come back. LocalServer binds a loopback port and answers from
 * its own thread, while the test thread moves the transfers forward with WebRequest::PollAll or
 * Engine::Step until the operation is done. A Gate holds the slow route open for the timeout and
 * abort tests, and g_hits counts what reached the hit route on whichever server. For TLS, a
 * TestCertificate must exist before the https server that reads its files, and its PEM text is
 * handed to requests as an extra authority.
 */
#include "platform/engine/WebRequest.h"
#include "tests/common/Wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"

namespace {

using namespace std::chrono_literals;
using eng::WebRequest;
using eng::WebRequestResult;

// Polls until the request is done; bounded.
bool WaitDone(const std::shared_ptr<eng::WebRequestOperation>& op,
              std::chrono::milliseconds limit = 10000ms) {
    // PollAll runs between the checks, since these tests have no frame loop to move the transfers.
    // The default limit of 10 s lies above the 5 s request timeouts used below, so a timeout is
    // seen as a result and not as a failed wait.
    return kor_test::WaitUntil([&] { return op->isDone(); }, [] { WebRequest::PollAll(); }, limit);
}

// Something a slow handler waits for, so that the server can be stopped at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate covers a gate opened before the wait began as well as spurious wake-ups.
        // On reaching the limit the handler simply goes on and answers.
        cv.wait_for(lock, limit, [this] { return open; });
    }
    void Open() {
        {
            // The flag changes under the mutex, so a waiter cannot test it, miss the notification
            // and then go to sleep.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

// Requests that reached "/hit" on any test server.
std::atomic<int> g_hits{0};

// All 256 byte values four times over, 1024 bytes: it contains NUL, CR and LF, and is well above
// the 100-byte cap of the size test.
std::string BinaryBody() {
    std::string body;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) body.push_back(static_cast<char>(b));
    return body;
}

// The slow handler keeps a reference to the gate, so the gate must outlive the server.
void AddRoutes(httplib::Server& server, Gate& gate) {
    server.Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello, world", "text/plain");
    });
    server.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(BinaryBody(), "application/octet-stream");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such page", "text/plain");
    });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("it broke", "text/plain");
    });
    server.Get("/slow", [&gate](const httplib::Request&, httplib::Response& res) {
        // Holds the answer for 5 s or until the server object is destroyed, well past the 1 s
        // timeout that one of the cases sets.
        gate.Wait(5000ms);
        res.set_content("late", "text/plain");
    });
    server.Get("/redirect",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/text"); });
    // "/redirect-to?status=302&url=..." answers with that redirect, for GET and POST alike.
    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
        // The parameter arrives decoded, so callers must percent-encode the target when they build
        // the address.
        res.set_redirect(req.get_param_value("url"), std::stoi(req.get_param_value("status")));
    };
    server.Get("/redirect-to", redirect);
    server.Post("/redirect-to", redirect);
    auto hit = [](const httplib::Request&, httplib::Response& res) {
        // Counted before the answer is made, so a request that arrived is noticed even if the
        // client then discards the answer.
        ++g_hits;
        res.set_content("hit", "text/plain");
    };
    server.Get("/hit", hit);
    server.Post("/hit", hit);
    // Returns the body unchanged and copies two request headers into the answer, which lets a test
    // see what was really sent.
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Seen-Type", req.get_header_value("Content-Type"));
        res.set_header("X-Seen-Custom", req.get_header_value("X-Custom"));
        res.set_content(req.body, "application/octet-stream");
    });
}

// Runs an httplib server on 127.0.0.1 in its own thread for the lifetime of the object.
class LocalServer {
  public:
    // Order matters: the routes are in place before the first request can come, and the port is
    // bound before the thread starts, so Url is valid as soon as the constructor ends.
    explicit LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
        AddRoutes(*server_, gate_);
        server_->set_keep_alive_max_count(1);  // no idle keep-alive connection delays stop()
        // The system picks a free port, so test runs in parallel do not collide.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Returning earlier could let a short test call stop() before the server had begun to
        // listen.
        kor_test::WaitUntil([&] { return server_->is_running(); }, 5000ms);
    }
    ~LocalServer() {
        // The gate opens first: a handler still waiting in it would otherwise hold up the join for
        // as long as 5 s.
        gate_.Open();
        server_->stop();
        thread_.join();
    }
    std::string Url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    // Declared before server_ and therefore destroyed after it, since the handlers refer to the
    // gate.
    Gate gate_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
};

// A self-signed certificate for 127.0.0.1 made with OpenSSL, written to temporary files.
struct TestCertificate {
    std::string certPem, keyPem;
    std::filesystem::path certFile, keyFile;

    TestCertificate() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows the
        // extensions added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 4711);
        // Valid from an hour ago until a day from now, which leaves room for a small difference
        // between clocks.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600 * 24);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, and the certificate is signed with its own key, so
        // it is its own authority.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate stands as both issuer and subject in the context from which the
        // extensions are built.
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // Adds a copy at the end of the list (-1), so the original is still ours to free.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        // Signed last, because the signature covers the names, dates, key and extensions set
        // above; a later change would make it invalid.
        X509_sign(cert, key, EVP_sha256());
        certPem = ToPem([&](BIO* bio) { PEM_write_bio_X509(bio, cert); });
        keyPem = ToPem(
            [&](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
        X509_free(cert);
        EVP_PKEY_free(key);

        auto dir = std::filesystem::temp_directory_path();
        // The object's address tells apart two certificates alive in one process, as in the case
        // with another authority; the process id tells apart parallel runs.
        std::string tag =
            std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this));
        certFile = dir / ("web_request_test_cert_" + tag + ".pem");
        keyFile = dir / ("web_request_test_key_" + tag + ".pem");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a server opens it.
        std::ofstream(certFile) << certPem;
        std::ofstream(keyFile) << keyPem;
    }
    ~TestCertificate() {
        // The overload with an error code does not throw when a file cannot be removed, which
        // matters in a destructor.
        std::error_code ec;
        std::filesystem::remove(certFile, ec);
        std::filesystem::remove(keyFile, ec);
    }

    template <class F>
    static std::string ToPem(F write) {
        // The memory BIO owns the bytes that data points to, so they are copied into the string
        // before it is freed.
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<size_t>(n));
        BIO_free(bio);
        return out;
    }
};

// A loopback port that nothing listens on (bound once, then released).
int ClosedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port; getsockname then tells which one it chose. Since
    // listen is not called, a connection to it is refused.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class WebRequestTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each test has its own server, stopped when
    // the fixture goes away.
    LocalServer http{std::make_unique<httplib::Server>()};
};

}  // namespace

TEST(WebRequestResultText, NamesEveryOutcome) {
    EXPECT_EQ(eng::WebRequestResultText(WebRequestResult::InProgress), "in progress");
    EXPECT_EQ(eng::WebRequestResultText(WebRequestResult::Success), "success");
    EXPECT_EQ(eng::WebRequestResultText(WebRequestResult::ConnectionError), "connection error");
    EXPECT_EQ(eng::WebRequestResultText(WebRequestResult::ProtocolError), "protocol error");
    EXPECT_EQ(eng::WebRequestResultText(WebRequestResult::DataProcessingError), "data processing error");
}

TEST_F(WebRequestTest, AnswersAreClassifiedByStatusAndTransport) {
    struct Case {
        std::string url;
        int timeout;
        WebRequestResult result;
        // 0 stands for no HTTP answer at all, as with a timeout, a refused connection or an
        // address that cannot be requested.
        long status;
        std::string body;
        // A fragment of the expected message. "imed out" and "onnect" leave off the first letter
        // so that either capitalisation matches.
        std::string errorPart;
    };
    // An HTTP error still delivers its status and body, while a transport failure has neither. An
    // unsupported scheme and a malformed address count as protocol errors, although no server was
    // asked.
    const std::vector<Case> cases = {
        {http.Url("http", "/text"), 5, WebRequestResult::Success, 200, "hello, world", ""},
        {http.Url("http", "/redirect"), 5, WebRequestResult::Success, 200, "hello, world", ""},
        {http.Url("http", "/missing"), 5, WebRequestResult::ProtocolError, 404, "no such page", "404"},
        {http.Url("http", "/broken"), 5, WebRequestResult::ProtocolError, 500, "it broke", "500"},
        {http.Url("http", "/slow"), 1, WebRequestResult::ConnectionError, 0, "", "imed out"},
        {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/", 5,
         WebRequestResult::ConnectionError, 0, "", "onnect"},
        {"gopher://127.0.0.1/", 5, WebRequestResult::ProtocolError, 0, "", ""},
        {"not a url at all", 5, WebRequestResult::ProtocolError, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        request->SetTimeout(c.timeout);
        // A request that has not been sent yet already reads as in progress.
        EXPECT_EQ(request->resultText(), "in progress");
        auto op = request->Send();
        ASSERT_TRUE(WaitDone(op));
        EXPECT_EQ(request->result(), c.result) << request->resultText() << ": " << request->error();
        EXPECT_EQ(request->isSuccess(), c.result == WebRequestResult::Success);
        EXPECT_EQ(request->responseCode(), c.status);
        EXPECT_EQ(request->text(), c.body);
        if (c.result == WebRequestResult::Success) {
            EXPECT_EQ(request->error(), "");
        } else {
            EXPECT_FALSE(request->error().empty());
            EXPECT_NE(request->error().find(c.errorPart), std::string::npos) << request->error();
        }
    }
    // Finished requests, failed ones included, have left the list of transfers.
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
}

TEST_F(WebRequestTest, BinaryBodiesComeBackByteForByte) {
    auto request = WebRequest::Get(http.Url("http", "/binary"));
    auto op = request->Send();
    ASSERT_TRUE(WaitDone(op));
    ASSERT_TRUE(request->isSuccess()) << request->error();
    std::string expected = BinaryBody();
    EXPECT_EQ(request->data(), std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(request->text(), expected);  // the text form keeps every byte, NUL included
    // Asked for in lower case although the server sends "Content-Type": the lookup ignores case.
    EXPECT_EQ(request->GetResponseHeader("content-type"), "application/octet-stream");
}

TEST_F(WebRequestTest, PostSendsTheRawUploadWithItsContentTypeAndHeaders) {
    // The length is given because the text begins with a NUL: 1 + 1 + 6 for {json} + 1 makes 9
    // bytes.
    std::string payload = std::string("\x00\x01{json}\xFF", 9);
    auto request = std::make_shared<WebRequest>("POST", http.Url("http", "/echo"));
    request->SetUploadBody(std::vector<uint8_t>(payload.begin(), payload.end()), "application/json");
    request->SetRequestHeader("X-Custom", "one");
    request->SetRequestHeader("x-custom", "two");  // replaces, names ignore case
    auto op = request->Send();
    ASSERT_TRUE(WaitDone(op));
    ASSERT_TRUE(request->isSuccess()) << request->error();
    EXPECT_EQ(request->text(), payload);
    EXPECT_EQ(request->GetResponseHeader("X-Seen-Type"), "application/json");
    // Had the second call added a header instead of replacing the first, the server would have
    // found "one" as well.
    EXPECT_EQ(request->GetResponseHeader("X-Seen-Custom"), "two");

    // A form post keeps its form content type unless a header says otherwise.
    auto form = WebRequest::Post(http.Url("http", "/echo"), "a=1&b=2");
    auto formOp = form->Send();
    ASSERT_TRUE(WaitDone(formOp));
    EXPECT_EQ(form->text(), "a=1&b=2");
    EXPECT_EQ(form->GetResponseHeader("X-Seen-Type"), "application/x-www-form-urlencoded");
}

TEST_F(WebRequestTest, MisuseIsRefused) {
    auto request = WebRequest::Get(http.Url("http", "/text"));
    // A line break in a value would start a header line of its own, and a colon would end the name
    // early, so both are refused when the header is set and not at sending.
    EXPECT_THROW(request->SetRequestHeader("X-Bad", "a\r\nInjected: yes"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("Bad:Name", "v"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("", "v"), std::invalid_argument);
    auto op = request->Send();
    // A request can be sent once. The refused second call does not disturb the running transfer,
    // which still ends in success, and neither did the refused headers.
    EXPECT_THROW(request->Send(), std::logic_error);
    ASSERT_TRUE(WaitDone(op));
    EXPECT_TRUE(request->isSuccess());
}

TEST_F(WebRequestTest, OversizedAnswerIsADataProcessingError) {
    auto request = WebRequest::Get(http.Url("http", "/binary"));
    // The body has 1024 bytes. What arrived before the cap was hit may be kept, so the size is
    // checked as at most 100 and not as an exact number.
    request->SetMaxResponseBytes(100);
    auto op = request->Send();
    ASSERT_TRUE(WaitDone(op));
    EXPECT_EQ(request->resultText(), "data processing error");
    EXPECT_LE(request->data().size(), 100u);
}

TEST_F(WebRequestTest, AbortEndsATransferInFlight) {
    auto request = WebRequest::Get(http.Url("http", "/slow"));
    auto op = request->Send();
    // One poll sets the transfer going; it cannot finish, because the gate keeps the handler
    // waiting.
    WebRequest::PollAll();
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(WebRequest::InFlightCount(), 1u);
    request->Abort();
    // Abort completes the operation at once, with no further poll, and reports it as a connection
    // error with a text of its own.
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(request->resultText(), "connection error");
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
}

TEST_F(WebRequestTest, TheFrameLoopAdvancesTransfersWhileNobodyHoldsThem) {
    eng::Engine::Reset();
    std::weak_ptr<WebRequest> weak;
    std::shared_ptr<eng::WebRequestOperation> op;
    {
        // The block drops the test's own reference to the request, so from here on the transfer
        // must be kept alive by others.
        auto request = WebRequest::Get(http.Url("http", "/text"));
        weak = request;
        op = request->Send();
    }
    // PollAll is not called in this test: stepping the engine has to move the transfer by itself.
    ASSERT_TRUE(kor_test::WaitUntil([&] { return op->isDone(); }, [] { eng::Engine::Step(0.016); }));
    EXPECT_EQ(op->webRequest().text(), "hello, world");
    // The operation gives access to the request, so it has to go before the weak pointer can show
    // whether another owner is left.
    op.reset();
    EXPECT_TRUE(weak.expired());  // the poller let go once the transfer ended
    eng::Engine::Reset();
}

TEST(WebRequestFile, FileUrlsReadLocalFiles) {
    auto path = std::filesystem::temp_directory_path() / ("web_request_test_" + std::to_string(::getpid()));
    // Length 17 keeps the part after the NUL: 8 + 1 + 4 + 1 + 3. Binary mode keeps the line break
    // as it is.
    std::ofstream(path, std::ios::binary) << std::string("line one\nline\0two", 17);
    auto request = WebRequest::Get("file://" + path.string());
    auto op = request->Send();
    ASSERT_TRUE(WaitDone(op));
    EXPECT_EQ(request->resultText(), "success") << request->error();
    EXPECT_EQ(request->text(), std::string("line one\nline\0two", 17));
    std::filesystem::remove(path);

    // The same path again, now that the file is gone: a file that cannot be read counts as a
    // connection error, as an unreachable server does.
    auto missing = WebRequest::Get("file://" + path.string());
    auto missingOp = missing->Send();
    ASSERT_TRUE(WaitDone(missingOp));
    EXPECT_EQ(missing->resultText(), "connection error");
    EXPECT_FALSE(missing->error().empty());
}

TEST(WebRequestTls, SelfSignedCertificateIsTrustedOnlyWhenItsAuthorityIsGiven) {
    TestCertificate cert;
    LocalServer https(std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str()));
    // A failed bind leaves a port that is not positive; stopping here gives a clearer message than
    // a row of failed requests.
    ASSERT_GT(https.port(), 0);
    std::string url = https.Url("https", "/text");

    struct Case {
        const char* name;
        std::function<void(WebRequest&)> setup;
        bool success;
    };
    // The order counts: the system store is tried again after two trusted requests, so an
    // authority given to one request, or a connection it left behind, must not help the next. The
    // last case has the same names and serial number but another key, so trust must rest on the
    // key.
    const std::vector<Case> cases = {
        {"system store only", [](WebRequest&) {}, false},
        {"authority in memory", [&](WebRequest& r) { r.SetExtraCaPem(cert.certPem); }, true},
        {"authority in a file", [&](WebRequest& r) { r.SetExtraCaFile(cert.certFile.string()); }, true},
        {"system store again, after trusted requests", [](WebRequest&) {}, false},
        {"text holding no certificate", [](WebRequest& r) { r.SetExtraCaPem("not a certificate"); }, false},
        {"missing authority file", [](WebRequest& r) { r.SetExtraCaFile("/nonexistent/ca.pem"); }, false},
        {"another authority", [](WebRequest& r) { r.SetExtraCaPem(TestCertificate().certPem); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(url);
        request->SetTimeout(5);
        // The authority belongs to this one request and has to be set before it is sent.
        c.setup(*request);
        auto op = request->Send();
        ASSERT_TRUE(WaitDone(op));
        if (c.success) {
            EXPECT_EQ(request->resultText(), "success") << request->error();
            EXPECT_EQ(request->text(), "hello, world");
        } else {
            // A failed certificate check ends the connection before an HTTP answer, so it counts
            // as a connection error and leaves no data.
            EXPECT_EQ(request->resultText(), "connection error");
            EXPECT_FALSE(request->error().empty());
            EXPECT_TRUE(request->data().empty());
        }
    }
}

// A request that starts on https follows https redirects only: a redirect to http is refused before anything
// reaches the http server, for a GET (302) and for a POST that a 307 would re-send.
TEST(WebRequestTls, HttpsFollowsOnlyHttpsRedirects) {
    TestCertificate cert;
    LocalServer https(std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str()));
    LocalServer http(std::make_unique<httplib::Server>());
    ASSERT_GT(https.port(), 0);
    struct Case {
        const char* name;
        std::string method;
        // The status of the redirect itself. When the redirect is refused, this is also what the
        // request reports as its response code.
        int status;
        std::string target;
        bool success;
    };
    // A 307 repeats the method and body at the new address, so following it to http would send the
    // upload in the clear. The upper-case "HTTP" checks that the scheme is compared without regard
    // to case.
    const std::vector<Case> cases = {
        {"302 to http", "GET", 302, http.Url("http", "/hit"), false},
        {"307 to http", "POST", 307, http.Url("http", "/hit"), false},
        {"301 to http, other case", "GET", 301, "HTTP://127.0.0.1:" + std::to_string(http.port()) + "/hit",
         false},
        {"302 to https", "GET", 302, https.Url("https", "/hit"), true},
        {"307 to https", "POST", 307, https.Url("https", "/hit"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers and all cases share the counter, so each case compares with its value just
        // before sending.
        const int hitsBefore = g_hits.load();
        auto request = std::make_shared<WebRequest>(
            c.method, https.Url("https", "/redirect-to?status=" + std::to_string(c.status) +
                                             "&url=" + httplib::detail::encode_query_param(c.target)));
        // The braces are two raw bytes, the JSON text {}, giving the 307 cases a body to repeat.
        if (c.method == "POST") request->SetUploadBody({'{', '}'}, "application/json");
        request->SetExtraCaPem(cert.certPem);
        request->SetTimeout(5);
        auto op = request->Send();
        ASSERT_TRUE(WaitDone(op));
        if (c.success) {
            EXPECT_EQ(request->resultText(), "success") << request->error();
            EXPECT_EQ(request->text(), "hit");
            // Exactly one more: the redirect was followed, and followed once.
            EXPECT_EQ(g_hits.load(), hitsBefore + 1);
        } else {
            EXPECT_EQ(request->resultText(), "protocol error");
            EXPECT_EQ(request->responseCode(), c.status);
            EXPECT_NE(request->error().find("refused: a request that starts on https follows only https "
                                            "redirects"),
                      std::string::npos)
                << request->error();
            // The message also names the address that was refused, so the reader of a log can see
            // where the redirect pointed.
            EXPECT_NE(request->error().find("/hit"), std::string::npos) << request->error();
            EXPECT_EQ(g_hits.load(), hitsBefore) << "the http server was reached";
        }
    }
    // Plain http may still be redirected to http.
    auto plain =
        WebRequest::Get(http.Url("http", "/redirect-to?status=302&url=" +
                                             httplib::detail::encode_query_param(http.Url("http", "/hit"))));
    auto op = plain->Send();
    ASSERT_TRUE(WaitDone(op));
    EXPECT_EQ(plain->text(), "hit") << plain->error();
}
