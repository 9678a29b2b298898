// An httplib::Server whose routes are served on a socket of our own, with limits the cpp-httplib build we
// link (0.11) cannot set: a cap on the header lines and on the size of a request's head, one deadline for the
// whole head and one for the body (its read time-out is per read only, so a peer sending a byte a second held
// a worker for good), and a thread per connection up to a cap (its pool of 8 workers let 8 slow peers starve
// every other request; beyond the cap peers wait in the listen queue). A request over a limit is answered 431
// (head), 413 (body) or 408 (time) and closed; a connection that sent nothing by the deadline is closed.
//
// A request without Content-Length or Transfer-Encoding has no body (as HTTP says), so a bare `POST` is
// served at once instead of waiting for the peer to close.
//
// Routes, handlers and the pre-routing handler are httplib's (Get, Post, ...). Start and Stop from one
// thread; handlers run on the connections' threads.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace Kor::MockApp::Web {

struct HttpLimits {
    size_t maxHeaderLines = 64;       // header fields of one request
    size_t maxHeadBytes = 16 * 1024;  // request line and header fields
    size_t maxBodyBytes = 4096;       // the body
    int headMilliseconds = 5000;      // the whole head must have arrived by then
    int bodyMilliseconds = 5000;      // and the body by then after the head
    int writeMilliseconds = 5000;     // a peer that reads nothing for this long is dropped
    int maxConnections = 128;         // served at once; more wait in the listen queue
};

class GuardedHttpServer : public httplib::Server {
  public:
    explicit GuardedHttpServer(HttpLimits limits = {});
    ~GuardedHttpServer() override;

    // Binds host:port (0: a free port); the port bound, or 0 when it cannot.
    int Bind(const std::string& host, int port);
    // Serves on a thread of its own until Stop.
    void Start();
    // Closes the socket, ends every connection (a handler still running finishes first) and joins.
    void Stop();

    const HttpLimits& limits() const { return limits_; }

  private:
    void AcceptLoop();
    void Serve(int fd);

    HttpLimits limits_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;
    bool stopping_ = false;
};

}  // namespace Kor::MockApp::Web
