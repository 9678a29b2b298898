// NetworkAuthenticatorAdapter: an authenticator whose exchange is run by a native server instance and a
// hot-fix client instance, made at creation by the manager's mode as NormalBehaviorAdapter does.
//
// Forwarded, each only when its target exists: server start "OnStartServer", server stop "OnStopServer"
// (server instance); client start "OnStartClient", client stop "OnStopClient", client asked to authenticate
// "OnClientAuthenticate" (client instance). The package's per-connection server step is not forwarded: the
// server instance admits or refuses with SetServerAccept / SetServerReject, the client instance reports with
// SetClientAccept / SetClientReject. Engine events as NormalBehaviorAdapter (references cleared after a set
// onDestroyAction).
#pragma once

#include <string>

#include "adapters/ComponentAdapter.h"
#include "platform/net/NetworkAuthenticator.h"

class NetworkAuthenticatorAdapter : public ComponentAdapter<net::NetworkAuthenticator> {
  public:
    using ComponentAdapter::ComponentAdapter;

    void SetServerAccept(net::NetworkConnectionToClient& conn);
    void SetServerReject(net::NetworkConnectionToClient& conn);
    void SetClientAccept();
    void SetClientReject();

    void OnStartServer() override;
    void OnStopServer() override;
    void OnStartClient() override;
    void OnStopClient() override;
    void OnClientAuthenticate() override;

  protected:
    const char* AdapterName() const override { return "NetworkAuthenticatorAdapter"; }
};
