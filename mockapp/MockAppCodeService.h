// The embedded login-code service: lets the mock host run on a machine with no outside server.
//
// HTTPS on 127.0.0.1 with an ephemeral port. At start it makes a certificate authority and a server
// certificate for 127.0.0.1 / localhost (EC P-256, valid for one day) in memory; the authority's PEM
// (caPem()) is what a client trusts for this run only, so certificate validation stays on. One endpoint:
//   POST /login/v3  {"user_id":"...","app_id":"..."}
//     -> 200 {"ret_code":0,"data":{"code":"<32 random hex digits>","expire_date":<ms since
//     epoch>,"avatar_url":""}} a body that is not such an object -> 400
// Every other path answers 404. The server runs on threads of its own (cpp-httplib); nothing here touches
// engine state, so clients on the frame loop are unaffected. Faults can be injected for tests (Options).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Kor::MockApp {

class MockAppCodeService {
  public:
    enum class Fault {
        None,
        Status500,  // answers HTTP 500
        NotJson,    // answers 200 with a body that is not JSON
        RetCode1,   // answers ret_code 1 (with a code)
        EmptyCode,  // answers ret_code 0 with an empty code
        Untrusted,  // presents a certificate of another authority than caPem()
    };
    struct Options {
        Fault fault = Fault::None;
        int delayMs = 0;  // wait before answering (a stopped service stops waiting)
        // Answers every valid request with 200 and exactly this body ("application/json"), whatever it is.
        std::optional<std::string> body;
    };

    MockAppCodeService();
    ~MockAppCodeService();
    MockAppCodeService(const MockAppCodeService&) = delete;
    MockAppCodeService& operator=(const MockAppCodeService&) = delete;

    // Makes the certificates, binds 127.0.0.1 on a free port and starts serving. False (error() tells why)
    // when any step fails; a started service returns true again without change.
    bool Start(Options options);
    bool Start() { return Start(Options()); }
    void Stop();

    bool running() const { return running_; }
    int port() const { return port_; }
    // "https://127.0.0.1:PORT".
    std::string baseUrl() const;
    // The authority to trust for this run.
    const std::string& caPem() const { return caPem_; }
    const std::string& error() const { return error_; }
    // Login requests answered so far (any outcome).
    int requestCount() const { return requests_.load(); }

    // Fault injection for process tests: options from the environment variables KOR_TEST_CODE_SERVICE_FAULT
    // ("500", "not-json", "ret-code-1", "empty-code", "untrusted", "delay:<ms>") and
    // KOR_TEST_CODE_SERVICE_BODY_FILE (a file whose bytes are the body of every answer); none when both are
    // unset; an unknown fault or an unreadable file gives none and an error text.
    static std::optional<Options> FaultOptionsFromEnvironment(std::string* error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> requests_{0};
    int port_ = 0;
    std::string caPem_;
    std::string error_;
    Options options_;
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    bool stopping_ = false;
};

}  // namespace Kor::MockApp
