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

#include "adapters/HotFixAdapterBase.h"
#include "platform/net/NetworkAuthenticator.h"

class NetworkAuthenticatorAdapter : public net::NetworkAuthenticator, public HotFixAdapterBase {
  public:
    NetworkAuthenticatorAdapter() = default;
    // With the class names set before the creation step (AddComponent<NetworkAuthenticatorAdapter>(il,
    // server)).
    NetworkAuthenticatorAdapter(std::string ilClsName, std::string serverClsName) {
        ILClsName = std::move(ilClsName);
        ServerClsName = std::move(serverClsName);
    }

    void SetServerAccept(net::NetworkConnectionToClient& conn);
    void SetServerReject(net::NetworkConnectionToClient& conn);
    void SetClientAccept();
    void SetClientReject();

    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDestroy() override;

    void OnStartServer() override;
    void OnStopServer() override;
    void OnStartClient() override;
    void OnStopClient() override;
    void OnClientAuthenticate() override;

  protected:
    const char* AdapterName() const override { return "NetworkAuthenticatorAdapter"; }
    eng::Component& Self() override { return *this; }
};
