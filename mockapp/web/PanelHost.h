// The web panel's side on the frame loop: feeds the server (PanelServer) with the trace records and the log
// lines as they happen, publishes a snapshot of the panel's scene (the 28 buttons with their active and
// interactable state), the current game, its login and the watcher's state once a frame when it changed, and
// the network view's snapshot a few times a second (NetView.h). It does what the page asked, in order: clicks
// the buttons through the press path, raises app events through the script's event path.
//
//   POST /api/press   {"button":NAME}                 400 not that shape, 404 not one of the 28 names
//   POST /api/event   {"state":STATE,"json":TEXT}     400 not that shape, or refused as the script's event
//                                                     line is (AppEventRefusal: the same texts)
//
// Trace records go to the page as MockAppTrace::ToJsonLine writes them (secrets masked); log lines as
// {"frame":N,"severity":"info|warning|error","message":"..."}, masked by the log and cut at 8 KiB. The login
// code itself is never published; the snapshot says whether one was fetched.
//
// Main thread only, except that log lines may come from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mockapp/web/GameEvents.h"
#include "mockapp/web/GameWatch.h"
#include "mockapp/web/panel/NetView.h"
#include "mockapp/web/panel/PanelLogFeed.h"
#include "mockapp/web/panel/PanelServer.h"

namespace Kor::MockApp::Web {

class PanelHost {
  public:
    // press: clicks a button of the panel by name (the press path); raise: raises an app event (the script's
    // event path).
    PanelHost(std::function<void(const std::string&)> press,
              std::function<void(const std::string& state, const std::string& json)> raise);
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Starts the server on 127.0.0.1:port (0: a free one) and the feeds; false (error()) when it cannot.
    bool Start(int port);
    void Stop();
    const std::string& error() const { return server_.error(); }
    int port() const { return server_.port(); }

    // The watcher whose state the page shows (optional, not owned).
    void ShowWatch(const GameWatch* watch) { watch_ = watch; }

    // Once per frame: the page's clicks and events (when clicks is true; they wait otherwise), then the
    // snapshots.
    void Tick(bool clicks = true);
    // The page asked to end the run.
    bool QuitRequested() const { return server_.QuitRequested(); }

    // The snapshot as published (for the tests of the panel's own process).
    std::string StateJson() const;

  private:
    struct Action {
        std::string button;  // a click, or (empty) an app event
        std::string state, json;
    };
    PanelServer::Reply QueuePress(const std::string& body);
    PanelServer::Reply QueueEvent(const std::string& body);

    std::function<void(const std::string&)> press_;
    std::function<void(const std::string&, const std::string&)> raise_;
    PanelServer server_;
    LoadedGame game_;
    const GameWatch* watch_ = nullptr;
    int traceSink_ = 0;
    int logSink_ = 0;
    std::shared_ptr<PanelLogFeed> log_;
    NetFeed net_;
    std::mutex mutex_;
    std::vector<Action> actions_;  // from the server's threads
};

}  // namespace Kor::MockApp::Web
