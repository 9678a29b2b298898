// Every log line to the panel's page: {"frame":N,"severity":"info|warning|error","game":true|false,
// "message":"..."}, masked by the log and cut at 8 KiB as log lines are; "game" marks a game's own line (its
// print, Debug.Log, KorLogger and mgLog calls: platform/engine/LogOrigin.h). Lines of other threads carry the
// frame the loop was last in (Tick).
#pragma once

#include <atomic>
#include <thread>

#include "mockapp/web/panel/PanelServer.h"
#include "platform/engine/Log.h"

namespace Kor::MockApp::Web {

class PanelLogFeed final : public eng::LogSink {
  public:
    static constexpr size_t kMaxText = 8192;

    explicit PanelLogFeed(PanelServer& server) : server_(server) {}
    void Write(eng::LogSeverity severity, std::string_view message) override;
    // Once a frame, on the main thread.
    void Tick();

  private:
    PanelServer& server_;
    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<long> frame_{0};
};

}  // namespace Kor::MockApp::Web
