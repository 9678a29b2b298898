/*
 * Runs the web panel and the folder watcher beside the frame loop. The options are registered,
 * parsed, then handed to a PanelRun, whose Start creates only the parts asked for; Tick drives
 * them once per frame and reports a quit request from the page. Page clicks and watcher reloads
 * both go through PressButton, so they act like presses of the panel's own buttons.
 */
#include "MockAppPanelRun.h"

#include <cstdio>

#include "MockAppPress.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/web/GameWatch.h"
#include "mockapp/web/PanelHost.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"

namespace mockapp {

// --panel may stand without a value, so its use is told by the option's count(), not by the
// vector, which Start reads as port 0 when empty.
void AddPanelOptions(CLI::App& app, PanelOptions& options) {
    options.panelOption =
        app.add_option(
               "--panel", options.panel,
               "serve the panel as a web page on 127.0.0.1:PORT (no PORT or 0: a free port; the address is "
               "printed at start); the run goes on until quit")
            ->expected(0, 1)
            ->check(CLI::Range(0, 65535));
    app.add_flag(
        "--watch", options.watch,
        "reload the loaded game (destroy, then load) when a file of its folder changes; the run goes "
        "on until quit");
}

// An explicit limit wins: --panel alone turns 600 into 86400, while --panel --max-seconds 30 keeps
// 30. Before parsing, the counts are still 0 and nothing would change.
void ApplyPanelDefaults(const CLI::App& app, const PanelOptions& options, double& maxSeconds) {
    const bool session = (options.panelOption && options.panelOption->count() > 0) || options.watch;
    const CLI::Option* bound = app.get_option_no_throw("--max-seconds");
    if (session && bound && bound->count() == 0) maxSeconds = kPanelMaxSeconds;
}

PanelRun::PanelRun(PanelOptions options) : options_(std::move(options)) {}

bool PanelRun::Panel() const {
    return options_.panelOption && options_.panelOption->count() > 0;
}

// Defined here, where GameWatch and PanelHost are complete types, as unique_ptr needs to delete
// them. panel_ is declared last and so destroyed first, before the watcher it was given a pointer
// to.
PanelRun::~PanelRun() {
    Stop();
}

bool PanelRun::KeepsRunning() const {
    return Panel() || options_.watch;
}

bool PanelRun::Start() {
    if (options_.watch) {
        watch_ = std::make_unique<Kor::MockApp::Web::GameWatch>(
            [](const std::string& name) { PressButton(name, "mockapp --watch"); });
        if (!watch_->Start()) {
            std::fprintf(stderr, "mockapp: --watch: inotify is not available\n");
            return false;
        }
    }
    if (Panel()) {
        panel_ = std::make_unique<Kor::MockApp::Web::PanelHost>(
            [](const std::string& name) {
                if (PressButton(name, "mockapp panel") == PressResult::NoSuchButton)
                    eng::Log::Warning("mockapp panel: no button named " + name);
            },
            // The script's event command takes the same path.
            [](const std::string& state, const std::string& json) {
                Kor::MockApp::MockAppKorFSTAPP::notifyStateChange(state, json);
            });
        // The watcher is created first so that its pointer is ready here; without --watch it is
        // null.
        panel_->ShowWatch(watch_.get());
        const int port = options_.panel.empty() ? 0 : options_.panel.front();
        if (!panel_->Start(port)) {
            std::fprintf(stderr, "mockapp: --panel: %s\n", panel_->error().c_str());
            return false;
        }
        std::printf("mockapp panel at http://127.0.0.1:%d/\n", panel_->port());
        // Standard output is usually block-buffered when piped, so without the flush a program
        // waiting for the address could wait long.
        std::fflush(stdout);
    }
    return true;
}

// The watcher ticks even without a panel, but only a panel can ask to quit.
bool PanelRun::Tick() {
    if (watch_) watch_->Tick(eng::Time::realtimeSinceStartup());
    if (!panel_) return false;
    // Clicks wait for the panel and the SDK, which start on the first two frames (as script commands do).
    panel_->Tick(eng::Time::frameCount() >= 2);
    return panel_->QuitRequested();
}

// Does nothing without a panel, and can run twice, since the destructor calls it again after an
// explicit Stop.
void PanelRun::Stop() {
    if (panel_) panel_->Stop();
}

}  // namespace mockapp
