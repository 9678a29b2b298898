// The mock host's web panel: an HTTP server on 127.0.0.1 that serves one page and a live stream of what the
// host does, and queues the page's clicks for the frame loop.
//
//   GET  /                 the page (HTML, its style and script inline), with this run's token in it
//   GET  /api/state        the latest state snapshot (JSON, as the main thread published it)
//   GET  /api/events       server-sent events: "hello" ({"run":..}) first, then "state" (the snapshot, once
//   on
//                          connect and again on every change), "trace" and "log" records (numbered by id,
//                          oldest first; ?since=N or Last-Event-ID resumes after N), ": ping" comments in
//                          quiet times
//   POST /api/press        {"button":"btn_load_mg1"}: queues a click on that button        (token)
//   POST /api/quit         ends the run as the quit command does                            (token)
//
// Requests are served only to 127.0.0.1 peers whose Host header names a loopback host (127.0.0.1, localhost,
// [::1], with or without port): anything else gets 403, so a page of another site cannot reach the panel
// through a name that resolves to this machine. A POST must carry this run's token in the header
// X-Panel-Token (a random value made at start, written into the page only); a missing or wrong token gets
// 403. The page may not be framed (X-Frame-Options, frame-ancestors) and is not cached.
//
// Threads: the server runs on threads of its own; Publish, SetState, TakePresses and QuitRequested may be
// called from any thread (the frame loop calls them). Nothing here touches engine state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kor::MockApp::Web {

class PanelServer {
  public:
    // Events kept for pages that connect late or resume; older ones are dropped.
    static constexpr size_t kHistory = 20000;
    // Event streams open at once; one more is refused with 503 (the server's threads serve clicks too).
    static constexpr int kMaxStreams = 4;

    // buttons: the names a press may name (others get 404).
    explicit PanelServer(std::vector<std::string> buttons);
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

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
    // Replaces the state snapshot; streams get it when it differs from the last one.
    void SetState(std::string json);
    // The button names pressed since the last call, in order.
    std::vector<std::string> TakePresses();
    bool QuitRequested() const;

  private:
    struct Event {
        int64_t id = 0;
        std::string kind;
        std::string json;
    };
    struct Impl;

    void Route();
    // Waits up to a second for events after since or a state newer than stateVersion; false once stopping.
    bool Next(int64_t& since, uint64_t& stateVersion, std::string& out);

    std::vector<std::string> buttons_;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    int port_ = 0;
    std::string error_, token_, runId_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    int64_t nextId_ = 1;
    std::string state_ = "{}";
    uint64_t stateVersion_ = 1;
    std::vector<std::string> presses_;
    bool quit_ = false;
    bool stopping_ = false;
    int streams_ = 0;
};

}  // namespace Kor::MockApp::Web
