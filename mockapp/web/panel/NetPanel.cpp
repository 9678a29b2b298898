/*
 * Couples the page server with a log feed and a network feed: Start opens the server before log
 * lines can reach it, and Stop unhooks the log before the server ends.
 */
#include "mockapp/web/panel/NetPanel.h"

namespace Kor::MockApp::Web {

NetPanel::NetPanel(std::string app)
    : server_(PanelServer::Options{std::move(app), "{}"}), log_(std::make_shared<PanelLogFeed>(server_)) {}

NetPanel::~NetPanel() {
    Stop();
}

bool NetPanel::Start(int port) {
    if (!server_.Start(port)) return false;
    logSink_ = eng::Log::AddSink(log_);
    server_.SetState("{}");
    return true;
}

void NetPanel::Stop() {
    if (logSink_) eng::Log::RemoveSink(logSink_);
    logSink_ = 0;
    server_.Stop();
}

bool NetPanel::Tick() {
    log_->Tick();
    net_.Tick(server_);
    return server_.QuitRequested();
}

}  // namespace Kor::MockApp::Web
