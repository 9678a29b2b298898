// The web panel's server: an HTTP server on 127.0.0.1 that serves one page and a live stream of what the
// program does, and hands the page's requests to the program (the mock host and netdemo serve it).
//
//   GET  /                 the page (HTML, its style and script inline), with this run's token in it
//   GET  /api/state        the latest "state" snapshot (JSON, as the program published it)
//   GET  /api/events       server-sent events: "hello" ({"run":..,"app":..}) first, then each snapshot
//   ("state",
//                          "net"; once on connect and again on every change) and the published records
//                          ("trace", "log"; numbered by id, oldest first; ?since=N or Last-Event-ID resumes
//                          after N), ": ping" comments in quiet times
//   POST /api/quit         ends the run (no body needed)                                     (token)
//   POST <path>            a handler the program added (Post)                                (token)
//
// Requests are served only to 127.0.0.1 peers whose Host header names a loopback host (127.0.0.1, localhost,
// [::1], with or without our port): anything else gets 403, so a page of another site cannot reach the panel
// through a name that resolves to this machine. Requests to /api/ that a browser marks as coming from another
// site (an Origin other than the panel's own, a Sec-Fetch-Site other than same-origin or none) get 403 too,
// GETs included. A POST must carry this run's token in the header X-Panel-Token (a random value made at
// start, written into the page only); a missing or wrong token gets 403. The page's own event stream carries
// the token (?token=, as EventSource sends no headers) and has slots of its own, so other streams cannot take
// them. The page may not be framed (X-Frame-Options, frame-ancestors) and is not cached. Requests are bounded
// (GuardedHttpServer): header lines, head and body size, read deadlines, connections at once.
//
// Threads: the server runs on threads of its own; handlers added with Post run there. Publish, SetSnapshot
// and QuitRequested may be called from any thread. Nothing here touches engine state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Kor::MockApp::Web {

class PanelServer {
  public:
    // Events kept for pages that connect late or resume; older ones are dropped.
    static constexpr size_t kHistory = 20000;
    // Event streams open at once without the token (503 beyond), and streams of the page (with the token).
    static constexpr int kMaxStreams = 4;
    static constexpr int kPageStreams = 4;

    struct Options {
        std::string app = "mockapp";  // which program serves the page: the page shows that program's parts
        std::string pageData = "{}";  // a JSON object put into the page (e.g. the app event templates)
    };
    // What a handler answers: a status and, for 200, a JSON text (a plain text otherwise).
    struct Reply {
        int status = 200;
        std::string text = "{}";
    };
    using PostHandler = std::function<Reply(const std::string& body)>;

    explicit PanelServer(Options options);
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Before Start: POST path runs handler (after the checks above).
    void Post(const std::string& path, PostHandler handler);

    // Binds 127.0.0.1:port (0: a free port) and starts serving; false (error() tells why) when it cannot.
    bool Start(int port);
    // Ends the streams and the server; called again does nothing.
    void Stop();

    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // This run's token (32 hexadecimal digits) and id (16).
    const std::string& token() const { return token_; }
    const std::string& runId() const { return runId_; }

    // Adds an event ("trace" or "log") with its JSON object text to every stream.
    void Publish(const std::string& kind, std::string json);
    // Replaces a snapshot ("state", "net"); streams get it when it differs from the last one.
    void SetSnapshot(const std::string& kind, std::string json);
    void SetState(std::string json) { SetSnapshot("state", std::move(json)); }
    bool QuitRequested() const;

  private:
    struct Event {
        int64_t id = 0;
        std::string kind;
        std::string json;
    };
    struct Snapshot {
        std::string json;
        uint64_t version = 0;
    };
    struct Impl;

    void Route();
    // Waits up to a second for events after since or a snapshot newer than the versions seen; false once
    // stopping.
    bool Next(int64_t& since, std::map<std::string, uint64_t>& seen, std::string& out);

    Options options_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string error_, token_, runId_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    int64_t nextId_ = 1;
    std::map<std::string, Snapshot> snapshots_;
    uint64_t snapshotVersion_ = 0;
    bool quit_ = false;
    bool stopping_ = false;
    int streams_ = 0, pageStreams_ = 0;
};

}  // namespace Kor::MockApp::Web
