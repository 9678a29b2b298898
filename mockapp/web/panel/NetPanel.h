// The web panel of a program without the mock host's scene (netdemo): the page with its network view and log,
// on 127.0.0.1 with the same rules as the mock host's (PanelServer).
#pragma once

#include <memory>
#include <string>

#include "mockapp/web/panel/NetView.h"
#include "mockapp/web/panel/PanelLogFeed.h"
#include "mockapp/web/panel/PanelServer.h"

namespace Kor::MockApp::Web {

class NetPanel {
  public:
    // app: the program's name, as the page shows it.
    explicit NetPanel(std::string app);
    ~NetPanel();
    NetPanel(const NetPanel&) = delete;
    NetPanel& operator=(const NetPanel&) = delete;

    // Serves 127.0.0.1:port (0: a free port) and feeds it the log; false (error()) when it cannot.
    bool Start(int port);
    void Stop();
    int port() const { return server_.port(); }
    const std::string& error() const { return server_.error(); }

    // Once a frame, on the main thread: the network snapshot. True when the page asked to end the run.
    bool Tick();

  private:
    PanelServer server_;
    std::shared_ptr<PanelLogFeed> log_;
    int logSink_ = 0;
    NetFeed net_;
};

}  // namespace Kor::MockApp::Web
