// The mock host's --panel and --watch: the web panel on 127.0.0.1 and watch-and-reload of the loaded game,
// wired into the frame loop (mockapp/web/ has the server and the watcher).
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Kor::MockApp::Web {
class GameWatch;
class PanelHost;
}  // namespace Kor::MockApp::Web

namespace mockapp {

struct PanelOptions {
    std::vector<int> panel;  // given: one value (the port) or none (a free port)
    CLI::Option* panelOption = nullptr;
    bool watch = false;
};

// Adds --panel [PORT] and --watch.
void AddPanelOptions(CLI::App& app, PanelOptions& options);
// After parsing: a session with the panel or the watcher is an author's working session, so --max-seconds,
// when not given, bounds it at a day (kPanelMaxSeconds) instead of the default of scripted runs.
constexpr double kPanelMaxSeconds = 86400;
void ApplyPanelDefaults(const CLI::App& app, const PanelOptions& options, double& maxSeconds);

class PanelRun {
  public:
    explicit PanelRun(PanelOptions options);
    ~PanelRun();
    PanelRun(const PanelRun&) = delete;
    PanelRun& operator=(const PanelRun&) = delete;

    // Starts what the options ask for, once the panel's scene exists. The panel's address is printed on
    // standard output as "mockapp panel at http://127.0.0.1:PORT/". False (a line on standard error) when the
    // server or the watcher cannot start.
    bool Start();
    // The run then goes on until quit, --seconds or --max-seconds, whatever the commands do.
    bool KeepsRunning() const;
    // Once per frame; true when the page asked to end the run.
    bool Tick();
    void Stop();

  private:
    bool Panel() const;

    PanelOptions options_;
    std::unique_ptr<Kor::MockApp::Web::GameWatch> watch_;
    std::unique_ptr<Kor::MockApp::Web::PanelHost> panel_;
};

}  // namespace mockapp
