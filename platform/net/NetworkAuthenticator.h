// NetworkAuthenticator: the component that decides whether a new connection is admitted.
//
// The manager calls the hooks: OnStartServer / OnStopServer, OnStartClient / OnStopClient (install and
// remove the authenticator's message handlers there), OnServerAuthenticate for every new connection on the
// server, OnClientAuthenticate once the client has connected. The outcome is reported through the four
// operations below. A connection counts as authenticated only after ServerAccept; every call of ServerAccept
// runs the manager's connect handling for the connection again. ServerReject marks the connection
// unauthenticated and disconnects it; ClientReject marks the client unauthenticated and stops it.
#pragma once

#include <functional>

#include "platform/engine/Component.h"
#include "platform/net/NetworkConnection.h"

namespace net {

class NetworkAuthenticator : public eng::Component {
  public:
    virtual void OnStartServer() {}
    virtual void OnStopServer() {}
    virtual void OnStartClient() {}
    virtual void OnStopClient() {}
    // Server: a new connection needs authenticating.
    virtual void OnServerAuthenticate(NetworkConnectionToClient&) {}
    // Client: connected, authenticate now.
    virtual void OnClientAuthenticate() {}

    void ServerAccept(NetworkConnectionToClient& conn);
    void ServerReject(NetworkConnectionToClient& conn);
    void ClientAccept();
    void ClientReject();

    // Set by the manager.
    std::function<void(NetworkConnectionToClient&)> onServerAuthenticated;
    std::function<void()> onClientAuthenticated;
    std::function<void()> onClientRejected;
};

}  // namespace net
