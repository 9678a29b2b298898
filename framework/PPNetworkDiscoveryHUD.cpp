/*
 * Draws the panel's two layouts and turns their buttons into calls on the network manager and the
 * discovery component. Found servers arrive through the callback bound in Awake, are kept by
 * server id, and become buttons in DrawGUI, whose chosen entry goes to Connect. The address
 * look-up runs beside this: GetIP starts a detached thread, RunLookup stores the outcome in the
 * shared Published block, and ip reads it under the same lock.
 */
#include "framework/PPNetworkDiscoveryHUD.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/engine/Format.h"
#include "platform/engine/Imgui.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkManager.h"
#include "platform/net/NetworkServer.h"

namespace PP {

namespace {

constexpr const char* kIpNotFound = "ip not found";

std::vector<PPNetworkDiscoveryHUD::HostAddress> SystemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    // On failure there is no result list to free, so throwing here leaks nothing.
    if (rc != 0) throw std::runtime_error(gai_strerror(rc));
    std::vector<PPNetworkDiscoveryHUD::HostAddress> out;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (ai->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof text);
            out.push_back({true, text});
        } else if (ai->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof text);
            out.push_back({false, text});
        }
    }
    freeaddrinfo(res);
    return out;
}

std::string SystemHostName() {
    // The buffer starts zeroed and gethostname is told one byte less than its size, so the name
    // stays terminated even when it is cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

net::NetworkManager* Manager(const char* operation) {
    auto* m = net::NetworkManager::singleton();
    if (!m) eng::Log::Warning(std::string("PPNetworkDiscoveryHUD.") + operation + ": no network manager");
    return m;
}

}  // namespace

std::atomic<int> PPNetworkDiscoveryHUD::threadsStarted_{0};

PPNetworkDiscoveryHUD::PPNetworkDiscoveryHUD()
    : hostLookup(SystemLookup), hostName(SystemHostName), published_(std::make_shared<Published>()) {}

PPNetworkDiscoveryHUD::~PPNetworkDiscoveryHUD() = default;

int PPNetworkDiscoveryHUD::lookupThreadsStarted() {
    return threadsStarted_.load();
}

std::optional<std::string> PPNetworkDiscoveryHUD::ip() const {
    std::lock_guard lock(published_->mutex);
    return published_->ip;
}

void PPNetworkDiscoveryHUD::Awake() {
    // Bound here for a discovery component set before the panel was added; FindServer binds it again.
    if (auto* d = networkDiscovery.Get()) {
        // The callback holds a handle instead of `this`; once the handle no longer resolves, an
        // answer that arrives late is ignored.
        eng::Handle<PPNetworkDiscoveryHUD> self(this);
        d->onServerFound = [self](const net::ServerResponse& info) {
            if (auto* hud = self.Get()) hud->OnDiscoveredServer(info);
        };
    }
}

void PPNetworkDiscoveryHUD::OnDestroy() {
    if (auto* d = networkDiscovery.Get()) d->onServerFound = {};
}

void PPNetworkDiscoveryHUD::FindServer() {
    discoveredServers_.clear();
    auto* d = networkDiscovery.Get();
    if (!d) {
        eng::Log::Warning("PPNetworkDiscoveryHUD.FindServer: no discovery component");
        return;
    }
    Awake();
    d->StartDiscovery();
}

void PPNetworkDiscoveryHUD::StartHost() {
    discoveredServers_.clear();
    auto* m = Manager("StartHost");
    if (!m || !m->StartHost()) return;
    if (auto* d = networkDiscovery.Get()) {
        // The port is asked for only after a successful start. When the transport reports none,
        // advertisedPort keeps the value it had.
        if (auto port = m->GetTransport()->ServerPort()) d->advertisedPort = port;
        d->AdvertiseServer();
    }
}

void PPNetworkDiscoveryHUD::StartServer() {
    discoveredServers_.clear();
    auto* m = Manager("StartServer");
    if (!m || !m->StartServer()) return;
    if (auto* d = networkDiscovery.Get()) {
        if (auto port = m->GetTransport()->ServerPort()) d->advertisedPort = port;
        d->AdvertiseServer();
    }
}

void PPNetworkDiscoveryHUD::Connect(const net::ServerResponse& info) {
    if (auto* d = networkDiscovery.Get()) d->StopDiscovery();
    if (auto* m = Manager("Connect")) m->StartClient(info.uri);
}

void PPNetworkDiscoveryHUD::OnDiscoveredServer(const net::ServerResponse& info) {
    if (discoveredServers_.size() >= maxServers && !discoveredServers_.count(info.serverId)) return;
    discoveredServers_[info.serverId] = info;
}

void PPNetworkDiscoveryHUD::RunLookup(const std::shared_ptr<Published>& published, const HostLookup& lookup,
                                      const std::function<std::string()>& name) {
    std::string host = name ? name() : std::string();
    std::optional<std::string> found;
    try {
        // The last IPv4 entry wins: for IPv4 A, IPv6 B, IPv4 C the result is C. A list without
        // IPv4 ends as kIpNotFound.
        for (const auto& a : lookup(host))
            if (a.isIPv4) found = a.text;
    } catch (const std::exception& e) {
        // The failure becomes a log line and kIpNotFound; on the look-up thread an exception that
        // left the thread function would end the process.
        eng::Log::Error(std::string(e.what()) + " host name " + host);
        found.reset();
    }
    // Locked only after the slow look-up, so a GUI pass that calls ip never waits for the
    // resolver.
    std::lock_guard lock(published->mutex);
    published->ip = found ? *found : std::string(kIpNotFound);
}

void PPNetworkDiscoveryHUD::SetIP() {
    RunLookup(published_, hostLookup, hostName);
}

std::optional<std::string> PPNetworkDiscoveryHUD::GetIP() {
    auto current = ip();
    // The GUI asks on every pass, so the flag keeps a slow look-up from starting more threads. It
    // is not cleared again, and kIpNotFound counts as an address here, so a failed look-up is not
    // retried.
    if ((!current || current->empty()) && !_isGetingIP) {
        _isGetingIP = true;
        ++threadsStarted_;
        // Everything the thread needs is copied into the lambda; it must not touch the panel's
        // members, because the panel may be gone by then.
        std::thread([published = published_, lookup = hostLookup, name = hostName] {
            RunLookup(published, lookup, name);
        }).detach();
    }
    // This is the value read before the thread started, so the call that starts the look-up still
    // returns no address.
    return current;
}

void PPNetworkDiscoveryHUD::StopDiscoveryAndAdvertising() {
    if (auto* d = networkDiscovery.Get()) {
        d->StopDiscovery();
        d->StopAdvertising();
    }
}

void PPNetworkDiscoveryHUD::DrawGUI() {
    eng::Gui::BeginArea({10, 10, 300, 500});
    eng::Gui::BeginHorizontal(3);
    if (eng::Gui::Button("Find Servers")) FindServer();
    if (eng::Gui::Button("Start Host")) StartHost();
    if (eng::Gui::Button("Start Server")) StartServer();
    eng::Gui::EndHorizontal();
    eng::Gui::Label(eng::Format("Discovered Servers [{0}]:", {std::to_string(discoveredServers_.size())}));
    scrollViewPos = eng::Gui::BeginScrollView(scrollViewPos);
    // A button may start a client, which does not touch the map; a copy keeps the walk safe regardless.
    std::optional<net::ServerResponse> chosen;
    for (const auto& [id, info] : discoveredServers_)
        if (eng::Gui::Button(info.address)) chosen = info;
    eng::Gui::EndScrollView();
    eng::Gui::EndArea();
    // Connecting waits until the scroll view and area are closed, so the layout calls stay paired
    // whatever the connect does.
    if (chosen) Connect(*chosen);
}

void PPNetworkDiscoveryHUD::StopButtons() {
    eng::Gui::BeginArea({10, 40, 150, 75});
    eng::Gui::Label("IP: " + GetIP().value_or(std::string()));
    auto* m = net::NetworkManager::singleton();
    bool server = net::NetworkServer::active();
    bool client = net::NetworkClient::isConnected();
    // Both roles together mean a host. This test must come first, since a host would also match
    // either of the single-role branches below.
    if (server && client) {
        if (eng::Gui::Button("Stop Host")) {
            if (m) m->StopHost();
            StopDiscoveryAndAdvertising();
        }
    } else if (client) {
        if (eng::Gui::Button("Stop Client")) {
            if (m) m->StopClient();
            if (auto* d = networkDiscovery.Get()) d->StopDiscovery();
        }
    } else if (server) {
        if (eng::Gui::Button("Stop Server")) {
            if (m) m->StopServer();
            StopDiscoveryAndAdvertising();
        }
    }
    eng::Gui::EndArea();
}

}  // namespace PP
