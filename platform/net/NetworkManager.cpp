/*
 * Starts and stops the static NetworkServer and NetworkClient for one component and turns their
 * events into virtual callbacks. A start call gets the transport and opens the server or client;
 * SetUpServer or SetUpClient then installs lambdas that hold the manager, and the stop calls clear
 * those callbacks again. A scene change begins in ServerChangeScene, reaches a client through
 * OnClientSceneMessage and LoadClientScene, and ends when the client reports ready for the new
 * scene. clientLoadingScene_ and nextClientScene_ carry the client's side of that across
 * asynchronous loads, and g_serverLoad lets a host's client follow the server's load.
 */
#include "platform/net/NetworkManager.h"

#include <exception>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace net {

// ServerChangeScene writes it before its load begins; a client writes it once its own load has
// succeeded. OnServerConnect reads it to tell newcomers where to go.
std::string NetworkManager::networkSceneName;

namespace {
NetworkManager* g_singleton = nullptr;
// The load last started by ServerChangeScene. LoadClientScene hangs the host client's completion
// on it instead of loading the scene a second time.
std::shared_ptr<eng::AsyncOperation> g_serverLoad;
}  // namespace

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() {
    if (g_singleton == this) g_singleton = nullptr;
}

NetworkManager* NetworkManager::singleton() {
    return g_singleton;
}

void NetworkManager::Awake() {
    if (g_singleton && g_singleton != this && g_singleton->alive())
        eng::Log::Warning("NetworkManager: a second manager in the process; the newest one is the singleton");
    g_singleton = this;
    if (dontDestroyOnLoad) eng::DontDestroyOnLoad(this);
}

void NetworkManager::OnDestroy() {
    // The manager stops what it started. A client over the transport to its own server (StartServer, then
    // StartClient) leaves it in client-only mode, but that server's callbacks and transport are still this
    // manager's: it goes too.
    if (mode_ == NetworkManagerMode::Host) {
        StopHost();
    } else {
        if (mode_ == NetworkManagerMode::ClientOnly) StopClient();
        // Decided by ownsServer_, because StopClient on the line before may just have rewritten
        // mode_.
        if (ownsServer_) StopServer();
    }
    if (g_singleton == this) g_singleton = nullptr;
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
    if (NetworkServer::active() || NetworkClient::active())
        eng::Log::Warning("NetworkManager.SetTransport while running: takes effect at the next start");
    transport_ = std::move(transport);
}

Transport* NetworkManager::GetTransport() {
    if (!transport_) {
        EnetSettings settings;
        // The port is copied at creation, so StartServer and StartHost write networkPort into the
        // settings again before they listen.
        settings.port = networkPort;
        transport_ = std::make_unique<EnetTransport>(settings);
    }
    return transport_.get();
}

// Listen must come first: it empties the handler table and installs its own handlers for the ready
// and add-player messages, so whatever was registered before it is lost. When it fails, nothing is
// installed here.
bool NetworkManager::SetUpServer() {
    if (!NetworkServer::Listen(GetTransport())) return false;
    // Without an authenticator the connection is authenticated inside this callback, so the
    // server's check right after it finds nothing to put on its list of pending connections.
    NetworkServer::onConnected = [this](NetworkConnectionToClient& conn) {
        if (auto* auth = authenticator.Get()) {
            auth->OnServerAuthenticate(conn);
        } else {
            conn.SetAuthenticated(true);
            OnServerConnect(conn);
        }
    };
    NetworkServer::onDisconnected = [this](NetworkConnectionToClient& conn) { OnServerDisconnect(conn); };
    NetworkServer::onError = [this](NetworkConnectionToClient& conn, const std::string& e) {
        OnServerError(conn, e);
    };
    NetworkServer::RegisterHandler<ReadyMessage>(
        [this](NetworkConnectionToClient& conn, ReadyMessage&) { OnServerReady(conn); });
    NetworkServer::RegisterHandler<AddPlayerMessage>(
        [this](NetworkConnectionToClient& conn, AddPlayerMessage&) { OnServerAddPlayer(conn); });
    if (auto* auth = authenticator.Get()) {
        auth->onServerAuthenticated = [this](NetworkConnectionToClient& conn) { OnServerConnect(conn); };
        auth->OnStartServer();
    }
    OnStartServer();
    NetworkServer::SpawnObjects();
    return true;
}

void NetworkManager::SetUpClient() {
    NetworkClient::onConnected = [this] {
        if (auto* auth = authenticator.Get()) {
            auth->OnClientAuthenticate();
        } else {
            if (auto* conn = NetworkClient::connection()) conn->SetAuthenticated(true);
            OnClientConnect();
        }
    };
    NetworkClient::onDisconnected = [this] { OnClientDisconnect(); };
    NetworkClient::onError = [this](const std::string& e) { OnClientError(e); };
    NetworkClient::onNotReady = [this] { OnClientNotReady(); };
    // A scene can come before the client is authenticated (a server that changed scene tells a newcomer at
    // once), so its handler takes messages on any connection.
    NetworkClient::RegisterHandler<SceneMessage>([this](SceneMessage& m) { OnClientSceneMessage(m); }, false);
    if (auto* auth = authenticator.Get()) {
        auth->onClientAuthenticated = [this] { OnClientConnect(); };
        auth->onClientRejected = [this] {
            const std::string why = "authentication failed: the server refused this client";
            eng::Log::Warning("NetworkClient: " + why);
            OnClientError(why);
            StopClient();
        };
        auth->OnStartClient();
    }
    OnStartClient();
}

bool NetworkManager::StartServer() {
    if (NetworkServer::active()) {
        eng::Log::Warning("NetworkManager.StartServer: the server is already active");
        return false;
    }
    if (auto* enet = dynamic_cast<EnetTransport*>(GetTransport())) enet->settings().port = networkPort;
    if (!SetUpServer()) return false;
    ownsServer_ = true;
    mode_ = NetworkManagerMode::ServerOnly;
    return true;
}

void NetworkManager::StopServer() {
    if (!NetworkServer::active()) return;
    if (auto* auth = authenticator.Get()) auth->OnStopServer();
    OnStopServer();
    NetworkServer::Shutdown();
    ownsServer_ = false;
    // These lambdas hold this manager; left in place, they would be called by a server that
    // something else starts later.
    NetworkServer::onConnected = {};
    NetworkServer::onDisconnected = {};
    NetworkServer::onError = {};
    // A client over the transport to this server is not stopped here, so the mode falls back to
    // ClientOnly while it is still active.
    mode_ = NetworkClient::active() ? NetworkManagerMode::ClientOnly : NetworkManagerMode::Offline;
}

bool NetworkManager::StartClient() {
    return StartClient(networkAddress, networkPort);
}

bool NetworkManager::StartClient(const std::string& address, uint16_t port) {
    if (NetworkClient::active()) {
        eng::Log::Warning("NetworkManager.StartClient: the client is already active");
        return false;
    }
    // Stored before the attempt, so a plain StartClient() afterwards tries the same address again,
    // even if this one fails.
    networkAddress = address;
    networkPort = port;
    if (!NetworkClient::Connect(GetTransport(), address, port)) return false;
    mode_ = NetworkManagerMode::ClientOnly;
    SetUpClient();
    return true;
}

bool NetworkManager::StartClient(const std::string& uri) {
    std::string rest = uri;
    const std::string scheme = "enet://";
    if (rest.rfind(scheme, 0) == 0) rest = rest.substr(scheme.size());
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) {
        eng::Log::Error("NetworkManager.StartClient: bad address \"" + uri + "\"");
        return false;
    }
    std::string host = rest.substr(0, colon);
    std::string portText = rest.substr(colon + 1);
    // The length and digit tests run before stoul, which therefore gets one to five digits and
    // cannot throw; "-1" stops at the digit test and "65536" at the range test.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(portText) > 65535) {
        eng::Log::Error("NetworkManager.StartClient: bad port in \"" + uri + "\"");
        return false;
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return StartClient(host, static_cast<uint16_t>(std::stoul(portText)));
}

void NetworkManager::StopClient() {
    // The mode is tested too: a client that is no longer active may still need its stop callbacks
    // run and its state reset here. Once the mode has changed, a further call with an inactive
    // client returns.
    if (!NetworkClient::active() && mode_ != NetworkManagerMode::ClientOnly &&
        mode_ != NetworkManagerMode::Host)
        return;
    if (auto* auth = authenticator.Get()) auth->OnStopClient();
    OnStopClient();
    NetworkClient::Disconnect();
    NetworkClient::onConnected = {};
    NetworkClient::onDisconnected = {};
    NetworkClient::onError = {};
    NetworkClient::onNotReady = {};
    // Tells the completion of a load still under way that nobody waits for it: finish returns when
    // this flag is off.
    clientLoadingScene_ = false;
    nextClientScene_.clear();
    mode_ = NetworkServer::active() ? NetworkManagerMode::ServerOnly : NetworkManagerMode::Offline;
}

bool NetworkManager::StartHost() {
    if (NetworkServer::active() || NetworkClient::active()) {
        eng::Log::Warning("NetworkManager.StartHost: already running");
        return false;
    }
    if (auto* enet = dynamic_cast<EnetTransport*>(GetTransport())) enet->settings().port = networkPort;
    if (!SetUpServer()) return false;
    ownsServer_ = true;
    mode_ = NetworkManagerMode::Host;
    OnStartHost();
    if (!NetworkClient::ConnectHost()) {
        StopServer();
        return false;
    }
    SetUpClient();
    return true;
}

void NetworkManager::StopHost() {
    OnStopHost();
    // The client leaves first, while the server it is connected to still runs.
    StopClient();
    StopServer();
    mode_ = NetworkManagerMode::Offline;
}

void NetworkManager::ServerChangeScene(const std::string& sceneName) {
    if (!NetworkServer::active()) {
        eng::Log::Warning("NetworkManager.ServerChangeScene called without an active server");
        return;
    }
    if (sceneName.empty()) {
        eng::Log::Error("NetworkManager.ServerChangeScene: empty scene name");
        return;
    }
    // Done before the load: a client that is not ready observes nothing, so no state updates of
    // the old scene's objects go out to it meanwhile.
    NetworkServer::SetAllClientsNotReady();
    // Set before the load ends, so a client that connects meanwhile is sent the new scene by
    // OnServerConnect.
    networkSceneName = sceneName;
    OnServerChangeScene(sceneName);
    auto op = eng::SceneManager::LoadSceneAsync(sceneName);
    // Kept before the scene message goes out, so the host's client finds the load when it handles
    // that message.
    g_serverLoad = op;
    eng::Handle<NetworkManager> self(this);
    op->OnCompleted([self, sceneName](eng::AsyncOperation& done) {
        if (done.failed()) return;
        if (auto* m = self.Get())
            if (NetworkServer::active()) m->OnServerSceneChanged(sceneName);
    });
    NetworkServer::SendToAll(SceneMessage{sceneName});
}

void NetworkManager::OnClientSceneMessage(SceneMessage& msg) {
    auto* conn = NetworkClient::connection();
    if (!msg.sceneName || msg.sceneName->empty()) {
        if (conn)
            conn->Warn("scene without a name", "NetworkManager: scene message without a scene name ignored");
        return;
    }
    // While "A" loads, requests for "B" and then "C" leave just "C" waiting, and "B" is not
    // loaded. The host's client is let through, as it loads nothing itself.
    if (clientLoadingScene_ && !NetworkClient::isHostClient()) {
        // One load at a time: the newest scene asked for follows the one loading now.
        if (conn)
            conn->Warn("scene while loading", "NetworkManager: scene \"" + *msg.sceneName +
                                                  "\" asked for while a scene loads; it is loaded next");
        nextClientScene_ = *msg.sceneName;
        return;
    }
    LoadClientScene(*msg.sceneName);
}

void NetworkManager::LoadClientScene(const std::string& name) {
    clientLoadingScene_ = true;
    nextClientScene_.clear();
    eng::Handle<NetworkManager> self(this);
    // The order of the tests matters. A stopped client or a gone manager ends it; a newer scene
    // request is served next even if this load failed; a failure without one ends the change with
    // no callback; success records the scene and reports it.
    auto finish = [self, name](eng::AsyncOperation& done) {
        auto* m = self.Get();
        if (!m || !m->clientLoadingScene_) return;
        if (!m->nextClientScene_.empty() && NetworkClient::active()) {
            // A copy, because LoadClientScene clears nextClientScene_ before it reads its
            // argument; a reference to the member would arrive empty.
            m->LoadClientScene(std::string(m->nextClientScene_));
            return;
        }
        if (done.failed()) {
            m->clientLoadingScene_ = false;
            return;
        }
        NetworkManager::networkSceneName = name;
        m->FinishClientSceneChange();
    };
    if (NetworkClient::isHostClient()) {
        // The server loads the scene for both; the host's client only follows.
        if (g_serverLoad && !g_serverLoad->isDone())
            g_serverLoad->OnCompleted(finish);
        else {
            eng::AsyncOperation none;
            finish(none);
        }
        return;
    }
    // Whatever the server sent for the old scene goes with it; Ready after the load asks for it again.
    NetworkClient::MarkNotReady();
    eng::SceneManager::LoadSceneAsync(name)->OnCompleted(finish);
}

void NetworkManager::FinishClientSceneChange() {
    clientLoadingScene_ = false;
    if (!NetworkClient::active()) return;
    OnClientSceneChanged();
}

void NetworkManager::OnServerConnect(NetworkConnectionToClient& conn) {
    if (!networkSceneName.empty()) conn.Send(SceneMessage{networkSceneName});
}

void NetworkManager::OnServerDisconnect(NetworkConnectionToClient& conn) {
    NetworkServer::DestroyPlayerForConnection(conn);
}

void NetworkManager::OnServerReady(NetworkConnectionToClient& conn) {
    NetworkServer::SetClientReady(conn);
}

void NetworkManager::OnServerAddPlayer(NetworkConnectionToClient& conn) {
    if (!playerFactory) {
        conn.Warn("add player", "NetworkManager: " + conn.Describe() +
                                    " asked for a player, but there is no playerFactory");
        return;
    }
    // Refused before anything is made: a peer repeating the request would otherwise pile up objects.
    if (conn.identity) {
        conn.Warn("add player again",
                  "NetworkManager: " + conn.Describe() + " asked for a player again; it has one");
        return;
    }
    eng::GameObject* player = playerFactory(conn);
    if (!player) return;
    // Spawning runs the object's own code, which may destroy it; the handle tells whether there is
    // still something to clean up after a refusal.
    eng::Handle<eng::GameObject> made(player);
    if (!NetworkServer::AddPlayerForConnection(conn, player))
        if (auto* refused = made.Get()) eng::Destroy(refused);
}

// Wraps a factory so that a standard exception, a missing or dead object, or one without a
// NetworkIdentity is logged and becomes null, which OnServerAddPlayer takes as no player.
NetworkManager::PlayerFactory NetworkManager::GuardedPlayerFactory(std::string what, PlayerFactory factory) {
    return [what = std::move(what),
            factory = std::move(factory)](NetworkConnectionToClient& conn) -> eng::GameObject* {
        const std::string who = conn.Describe();
        eng::GameObject* go = nullptr;
        try {
            go = factory(conn);
        } catch (const std::exception& e) {
            eng::Log::Error(what + " failed for " + who + "; the connection has no player: " + e.what());
            return nullptr;
        }
        if (!go || !go->alive()) {
            eng::Log::Warning(what + " returned no object for " + who + "; the connection has no player");
            return nullptr;
        }
        if (!go->GetComponent<NetworkIdentity>()) {
            eng::Log::Error(what + " returned " + go->name() + ", which has no NetworkIdentity, for " + who +
                            "; the connection has no player");
            return nullptr;
        }
        return go;
    };
}

void NetworkManager::OnServerSceneChanged(const std::string&) {
    NetworkServer::SpawnObjects();
}

void NetworkManager::OnClientConnect() {
    // A client that joins after a scene change gets the scene first and gets ready after loading it.
    if (clientLoadingScene_) return;
    if (!NetworkClient::ready()) NetworkClient::Ready();
    if (autoCreatePlayer) NetworkClient::AddPlayer();
}

void NetworkManager::OnClientDisconnect() {
    StopClient();
}

void NetworkManager::OnClientSceneChanged() {
    if (!NetworkClient::ready()) NetworkClient::Ready();
    // Asks again only when the scene change left no local player; the server refuses a second one
    // for a connection that still has its player.
    if (autoCreatePlayer && !NetworkClient::localPlayer()) NetworkClient::AddPlayer();
}

}  // namespace net
