// PPNetworkManager: the framework's network manager.
//
// On every client start it installs the client handlers of the framework's two messages (transform states
// to the object's PPTransform, animation states to its PPAnimator; both only on an authenticated
// connection; messages for objects the client does not have, or without the component, are ignored). After
// a client has followed the server's scene it loads the scene's client variant ("_Server" replaced by
// "_Client") additively. It re-publishes the server's connect and disconnect and the client's error as plain
// callbacks, and the client's connect and disconnect. One per process, like every manager. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "framework/AnimState.h"
#include "framework/PPTransformState.h"
#include "platform/net/NetworkManager.h"

class PPNetworkManager : public net::NetworkManager {
  public:
    PPNetworkManager();

    std::function<void(net::NetworkConnectionToClient&)> onServerConnectEvent;
    std::function<void(net::NetworkConnectionToClient&)> onServerDisconnectEvent;
    // Client: connected and authenticated; disconnected after that (the server ended it, or went away);
    // an error with its reason (could not connect, the server is gone, authentication failed).
    std::function<void()> onClientConnectEvent;
    std::function<void()> onClientDisconnectEvent;
    std::function<void(const std::string&)> onClientError;

    void RegisterCommonMsg() { RegisterClientMessages(); }
    // The client's handlers of the framework's messages (transform states, animation names); what a client
    // start does. For a client run by another manager (a C# game's NetworkManagerAdapter), after its start.
    static void RegisterClientMessages();
    net::Transport* GetTransport() { return net::NetworkManager::GetTransport(); }
    void ResetNetworkScene();

    // The client variant of a network scene name.
    static std::string ClientSceneName(const std::string& networkScene);

    void OnStartClient() override;
    void OnClientSceneChanged() override;
    void OnClientError(const std::string& error) override;
    void OnClientConnect() override;
    void OnClientDisconnect() override;
    void OnServerConnect(net::NetworkConnectionToClient& conn) override;
    void OnServerDisconnect(net::NetworkConnectionToClient& conn) override;

  private:
    bool clientConnected_ = false;
    static void HandleSync(Framework::PPTransformState& networkState);
    static void OnCurAnimStateChange(PP::AnimState& state);
};
