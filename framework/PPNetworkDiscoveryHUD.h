// PPNetworkDiscoveryHUD: a small test panel for games on one local network.
//
// It finds servers through the discovery component in `networkDiscovery` (FindServer), lists them
// (discoveredServers, filled by OnDiscoveredServer, which the panel binds to the component's server-found
// event in Awake), connects to the chosen one (Connect), and starts a host or a dedicated server that
// answers discovery requests (StartHost, StartServer) through the process's network manager
// (net::NetworkManager::singleton(), which is the framework's manager when the scene uses it). Its two
// layouts, DrawGUI (the discovery view) and StopButtons, draw through the engine's immediate-mode GUI
// (platform/engine/Imgui.h) when game code calls them inside a GUI pass; the panel's own OnGUI draws nothing.
//
// This device's address is looked up once, on a background thread started by the first GetIP that finds no
// address (SetIP). That thread shares only the published address text with the panel, under a lock: the main
// thread reads either the old or the new complete text. The thread holds the shared text itself, so the panel
// may be destroyed while a look-up is still running. Everything else is main-thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"
#include "platform/net/NetworkDiscovery.h"

namespace PP {

class PPNetworkDiscoveryHUD : public eng::Component {
  public:
    // One address a host-name look-up returned.
    struct HostAddress {
        bool isIPv4 = false;
        std::string text;
    };
    // Looks up a host name's addresses in the order the resolver gives them; throws std::runtime_error with
    // the failure's text when the look-up fails.
    using HostLookup = std::function<std::vector<HostAddress>(const std::string& hostName)>;

    PPNetworkDiscoveryHUD();
    ~PPNetworkDiscoveryHUD() override;

    eng::Handle<net::NetworkDiscovery> networkDiscovery;
    // The address look-up and this device's host name; the system's resolver and gethostname by default.
    // Read once, when the look-up thread starts.
    HostLookup hostLookup;
    std::function<std::string()> hostName;

    // Servers found since the last clear, by server id; at most maxServers (an answer with a new id beyond
    // that is ignored, a repeated id still replaces its entry).
    const std::map<int64_t, net::ServerResponse>& discoveredServers() const { return discoveredServers_; }
    size_t maxServers = 64;
    eng::Vector2 scrollViewPos;

    // This device's address text once found, "ip not found" after a failed look-up, absent before.
    std::optional<std::string> ip() const;

    void FindServer();
    void StartHost();
    void StartServer();
    void Connect(const net::ServerResponse& info);
    void OnDiscoveredServer(const net::ServerResponse& info);
    // The look-up itself (blocking); GetIP runs it on its own thread.
    void SetIP();

    // The discovery view, in the area (10, 10, 300, 500).
    void DrawGUI();
    // The label with this device's address and the stop button that fits the running roles, in the area
    // (10, 40, 150, 75).
    void StopButtons();
    // The panel's GUI pass: draws nothing (see DrawGUI and StopButtons).
    void OnGUI() {}

    // Look-up threads started by any panel of this process (tests).
    static int lookupThreadsStarted();

    void Awake() override;
    void OnDestroy() override;

  private:
    struct Published {
        std::mutex mutex;
        std::optional<std::string> ip;
    };
    // Returns ip; starts the look-up thread once when there is no address yet.
    std::optional<std::string> GetIP();
    static void RunLookup(const std::shared_ptr<Published>& published, const HostLookup& lookup,
                          const std::function<std::string()>& name);
    void StopDiscoveryAndAdvertising();

    std::map<int64_t, net::ServerResponse> discoveredServers_;
    std::shared_ptr<Published> published_;
    bool _isGetingIP = false;
    static std::atomic<int> threadsStarted_;
};

}  // namespace PP
