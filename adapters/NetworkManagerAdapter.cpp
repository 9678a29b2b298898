#include "adapters/NetworkManagerAdapter.h"

#include "platform/engine/Log.h"
#include "platform/hotfix/ManagedException.h"

HotFixValue NativeConnectionValue(net::NetworkConnectionToClient& conn) {
    // Registration and lookup happen on the first connection; later ones reuse the class.
    static const NativeClass* klass = [] {
        NativeTypeRegistry::Register<net::NetworkConnectionToClient>("net.NetworkConnectionToClient");
        return NativeTypeRegistry::Find("net.NetworkConnectionToClient");
    }();
    return NativeInstance(std::shared_ptr<void>(std::shared_ptr<void>(), &conn), klass);
}

void NetworkManagerAdapter::Start() {
    net::NetworkManager::Start();
    Fire(startAction, "Start");
}

void NetworkManagerAdapter::Update() {
    Fire(updateAction, "Update");
}

void NetworkManagerAdapter::FixedUpdate() {
    Fire(fixedUpdateAction, "FixedUpdate");
}

void NetworkManagerAdapter::LateUpdate() {
    net::NetworkManager::LateUpdate();
    Fire(lateUpdateAction, "LateUpdate");
}

void NetworkManagerAdapter::OnDestroy() {
    net::NetworkManager::OnDestroy();
    Fire(onDestroyAction, "OnDestroy");
    MarkAdapterDestroyed();
}

// A creation failure here is logged rather than thrown: thrown, it would leave the manager's start half done
// (the server listening, the manager not knowing it runs).
void NetworkManagerAdapter::OnStartServer() {
    if (!Live("OnStartServer") || ServerClsName.empty()) return;
    try {
        CreateServerInstance();
    } catch (const std::exception& e) {
        // Also drops an instance left from an earlier start, so later events cannot reach it.
        _serverInstance = NativeInstance();
        eng::Log::Error(std::string("NetworkManagerAdapter: no server instance: ") + e.what());
    }
}

void NetworkManagerAdapter::OnStopServer() {
    if (Live("OnStopServer")) CallServer("OnStopServer");
}

// Turns the answer of a server method into a yes or no. A dead adapter or a call without a result
// counts as no.
bool NetworkManagerAdapter::Decide(const char* method, net::NetworkConnectionToClient& conn) {
    if (!Live(method)) return false;
    HotFixArgs args{NativeConnectionValue(conn)};
    std::optional<HotFixValue> result = CallServer(method, &args);
    if (!result) return false;
    // The type must match exactly: an int 1 is not taken as true but ends in the TypeError below.
    if (auto* b = std::get_if<bool>(&*result)) return *b;
    throw hotfix::TypeError(std::string(method) + " of " + (_serverType ? _serverType->FullName() : "?") +
                            " returned " + DescribeHotFixValue(*result) + ", not a bool");
}

void NetworkManagerAdapter::OnServerAddPlayer(net::NetworkConnectionToClient& conn) {
    if (Decide("OnServerAddPlayer", conn)) net::NetworkManager::OnServerAddPlayer(conn);
}

void NetworkManagerAdapter::OnServerDisconnect(net::NetworkConnectionToClient& conn) {
    if (Decide("OnServerDisconnect", conn)) net::NetworkManager::OnServerDisconnect(conn);
}

void NetworkManagerAdapter::OnStartClient() {
    clientConnected_ = false;
    if (!Live("OnStartClient") || ILClsName.empty()) return;
    try {
        CreateClientInstance();
    } catch (const std::exception& e) {
        _clientInstance = std::monostate{};
        eng::Log::Error(std::string("NetworkManagerAdapter: no client instance: ") + e.what());
    }
}

void NetworkManagerAdapter::OnClientConnect() {
    net::NetworkManager::OnClientConnect();
    clientConnected_ = true;
    if (Live("OnClientConnect")) CallClient("OnClientConnect");
}

void NetworkManagerAdapter::OnClientError(const std::string& error) {
    net::NetworkManager::OnClientError(error);
    HotFixArgs args{error};
    if (Live("OnClientError")) CallClient("OnClientError", &args);
}

void NetworkManagerAdapter::OnClientDisconnect() {
    const bool wasConnected = clientConnected_;
    clientConnected_ = false;
    if (wasConnected && Live("OnClientDisconnect")) CallClient("OnClientDisconnect");
    net::NetworkManager::OnClientDisconnect();
}

void NetworkManagerAdapter::OnStopClient() {
    if (Live("OnStopClient")) CallClient("OnStopClient");
}
