// NetworkManagerAdapter: the networking package's manager, with a native server instance made at each server
// start and a hot-fix client instance made at each client start (the mode is not looked at).
//
//   server start      ServerClsName set: resolve ("Server.{0}"), make _serverInstance (replacing)
//   server stop       "OnStopServer"() on the server instance; it stays
//   add player        "OnServerAddPlayer"(conn): true runs the standard player creation; no instance, no
//                     method or false: no player
//   disconnect        "OnServerDisconnect"(conn): true runs the standard handling; otherwise nothing
//   client start      ILClsName set: make _clientInstance (replacing)
//   client connected  the standard handling, then "OnClientConnect"()
//   client error      "OnClientError"(reason): could not connect, the server is gone, authentication failed
//   disconnected      "OnClientDisconnect"() when the client had connected (the server ended it or went
//                     away), then the standard handling (the client stops)
//   client stop       "OnStopClient"(); the instance stays
// A result of the two deciding methods that is not a bool is a hotfix::TypeError ("OnServerAddPlayer of
// Server.X returned int, not a bool"), which the package's handler logs. Engine events: the manager's own
// handling first (Awake/Start, LateUpdate, OnDestroy), then the callback field; no reference is cleared.
// A class that does not resolve (or a constructor that throws) at a start is logged as an error
// ("NetworkManagerAdapter: no server instance: ...", "... no client instance: ...") and the start goes on
// without that instance.
#pragma once

#include <string>

#include "adapters/HotFixAdapterBase.h"
#include "platform/net/NetworkManager.h"

class NetworkManagerAdapter : public net::NetworkManager, public HotFixAdapterBase {
  public:
    NetworkManagerAdapter() = default;
    // With the class names set before the first start (AddComponent<NetworkManagerAdapter>(il, server)).
    NetworkManagerAdapter(std::string ilClsName, std::string serverClsName) {
        ILClsName = std::move(ilClsName);
        ServerClsName = std::move(serverClsName);
    }

    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDestroy() override;

    void OnStartServer() override;
    void OnStopServer() override;
    void OnServerAddPlayer(net::NetworkConnectionToClient& conn) override;
    void OnServerDisconnect(net::NetworkConnectionToClient& conn) override;
    void OnStartClient() override;
    void OnClientConnect() override;
    void OnClientError(const std::string& error) override;
    void OnClientDisconnect() override;
    void OnStopClient() override;

  protected:
    const char* AdapterName() const override { return "NetworkManagerAdapter"; }
    eng::Component& Self() override { return *this; }

  private:
    bool Decide(const char* method, net::NetworkConnectionToClient& conn);
    bool clientConnected_ = false;
};

// The connection as a native instance gets it ("net.NetworkConnectionToClient"); it does not own it.
HotFixValue NativeConnectionValue(net::NetworkConnectionToClient& conn);
