// NetworkManager: the component that runs the server, the client or both (host).
//
// Modes: Offline 0, ServerOnly 1, ClientOnly 2 (also a client over the transport to this manager's own
// server), Host 3 (StartHost). Destroying the manager stops the client and the server it started. The
// manager owns its transport (SetTransport; by default an EnetTransport on `networkAddress`:`networkPort`,
// bound to 127.0.0.1) and uses the optional authenticator component. Subclasses override the callbacks; each
// default does what its comment says, so an override that wants the standard behaviour calls the base.
//
// Connection order on the server: transport connects, OnServerAuthenticate (or accepted at once without an
// authenticator), then OnServerConnect, once per ServerAccept. On the client: transport connects,
// OnClientAuthenticate, then OnClientConnect after ClientAccept. Scene changes: ServerChangeScene makes every
// client not ready, loads the scene, tells the clients; a client loads it, OnClientSceneChanged runs
// (default: Ready again), the server's OnServerReady makes the connection ready and spawns its objects.
// One manager per process (singleton()); the current network scene name is process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/net/NetworkAuthenticator.h"
#include "platform/net/NetworkConnection.h"
#include "platform/net/PackageMessages.h"
#include "platform/net/Transport.h"

namespace net {

enum class NetworkManagerMode { Offline = 0, ServerOnly = 1, ClientOnly = 2, Host = 3 };

class NetworkManager : public eng::Component {
  public:
    NetworkManager();
    ~NetworkManager() override;

    static NetworkManager* singleton();
    // The scene the server has changed to (and clients have followed); empty before any change.
    static std::string networkSceneName;

    NetworkManagerMode mode() const { return mode_; }

    std::string networkAddress = "127.0.0.1";
    uint16_t networkPort = 7777;
    // Ask for a player after connecting and after each scene change.
    bool autoCreatePlayer = true;
    // Mark the manager's object to survive scene loads (in Awake).
    bool dontDestroyOnLoad = true;
    eng::Handle<NetworkAuthenticator> authenticator;
    // Makes the player object for a connection (must carry a NetworkIdentity with an asset id); used by the
    // default OnServerAddPlayer.
    std::function<eng::GameObject*(NetworkConnectionToClient&)> playerFactory;

    void SetTransport(std::unique_ptr<Transport> transport);
    Transport* GetTransport();

    bool StartServer();
    void StopServer();
    bool StartClient();
    bool StartClient(const std::string& address, uint16_t port);
    // "enet://host:port" (as discovery reports it) or "host:port". False (error logged) when malformed.
    bool StartClient(const std::string& uri);
    void StopClient();
    bool StartHost();
    void StopHost();
    // Server: changes every client (and itself) to the scene.
    void ServerChangeScene(const std::string& sceneName);

    // Server callbacks.
    virtual void OnStartServer() {}
    virtual void OnStopServer() {}
    virtual void OnStartHost() {}
    virtual void OnStopHost() {}
    // After authentication (each accept). Default: sends a client that joins after a scene change the scene.
    virtual void OnServerConnect(NetworkConnectionToClient& conn);
    // Default: destroys the connection's player and owned objects.
    virtual void OnServerDisconnect(NetworkConnectionToClient& conn);
    // Default: makes the connection ready (it gets the objects).
    virtual void OnServerReady(NetworkConnectionToClient& conn);
    // Default: makes a player with playerFactory and adds it for the connection.
    virtual void OnServerAddPlayer(NetworkConnectionToClient& conn);
    virtual void OnServerError(NetworkConnectionToClient&, const std::string&) {}
    virtual void OnServerChangeScene(const std::string&) {}
    // Default: spawns the scene objects of the new scene.
    virtual void OnServerSceneChanged(const std::string& sceneName);

    // Client callbacks.
    virtual void OnStartClient() {}
    virtual void OnStopClient() {}
    // After authentication. Default: Ready, then AddPlayer when autoCreatePlayer.
    virtual void OnClientConnect();
    // Default: stops the client.
    virtual void OnClientDisconnect();
    // The reason the client could not connect, lost its server, or was refused by the authenticator.
    virtual void OnClientError(const std::string&) {}
    virtual void OnClientNotReady() {}
    // After the client has loaded the server's scene. Default: Ready, then AddPlayer when autoCreatePlayer
    // and there is no local player.
    virtual void OnClientSceneChanged();

    void Awake() override;
    void OnDestroy() override;

  private:
    bool SetUpServer();
    void SetUpClient();
    void OnClientSceneMessage(SceneMessage& msg);
    void LoadClientScene(const std::string& name);
    void FinishClientSceneChange();

    NetworkManagerMode mode_ = NetworkManagerMode::Offline;
    // This manager started the running server (StartServer or StartHost), whatever its mode says now.
    bool ownsServer_ = false;
    std::unique_ptr<Transport> transport_;
    bool clientLoadingScene_ = false;
    // A scene the server asked for while another was loading (only the newest is kept).
    std::string nextClientScene_;
};

}  // namespace net
