#include "framework/PPNetworkManager.h"

#include "framework/PPAnimator.h"
#include "framework/PPTransform.h"
#include "framework/PPTransformFunctionHelper.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"

// Registering here as well covers a process that only runs a server, where OnStartClient does not
// install the message types.
PPNetworkManager::PPNetworkManager() {
    Framework::PPTransformFunctionHelper::Register();
    PP::AnimState::Register();
}

void PPNetworkManager::RegisterClientMessages() {
    Framework::PPTransformFunctionHelper::Register();
    PP::AnimState::Register();
    net::NetworkClient::ReplaceHandler<Framework::PPTransformState>(&HandleSync, true);
    net::NetworkClient::ReplaceHandler<PP::AnimState>(&OnCurAnimStateChange, true);
}

void PPNetworkManager::ResetNetworkScene() {
    net::NetworkManager::networkSceneName.clear();
}

namespace {
// The messages name their object by network id, which the reader resolves on the server first. A client in
// the same process as a server it is not the host client of (a server, then a client to it over the
// transport) must find its own copy instead.
net::NetworkIdentity* ClientCopy(net::NetworkIdentity* identity) {
    if (!identity || net::NetworkClient::isHostClient() || !identity->isServer()) return identity;
    return net::NetworkClient::FindSpawned(identity->netId());
}
}  // namespace

void PPNetworkManager::HandleSync(Framework::PPTransformState& networkState) {
    net::NetworkIdentity* identity = ClientCopy(networkState.netId.Get());
    if (!identity || !identity->gameObject()) return;
    auto* t = identity->GetComponent<Framework::PPTransform>();
    if (!t) return;
    t->HandleMsg(networkState);
}

void PPNetworkManager::OnCurAnimStateChange(PP::AnimState& state) {
    net::NetworkIdentity* identity = ClientCopy(state.identity.Get());
    if (!identity) return;
    auto* a = identity->GetComponent<PP::PPAnimator>();
    if (!a) return;
    a->HandleAnimStateChange(state);
}

std::string PPNetworkManager::ClientSceneName(const std::string& networkScene) {
    static const std::string from = "_Server", to = "_Client";
    std::string name = networkScene;
    // Replaces each occurrence and resumes after the inserted text: "Town_Server" becomes
    // "Town_Client". A name without the marker is returned unchanged.
    for (size_t pos = name.find(from); pos != std::string::npos; pos = name.find(from, pos + to.size()))
        name.replace(pos, from.size(), to);
    return name;
}

void PPNetworkManager::OnStartClient() {
    net::NetworkManager::OnStartClient();
    clientConnected_ = false;
    RegisterCommonMsg();
}

void PPNetworkManager::OnClientSceneChanged() {
    net::NetworkManager::OnClientSceneChanged();
    std::string name = ClientSceneName(net::NetworkManager::networkSceneName);
    eng::Log::Info("load client scene" + name);
    // Additive loading keeps the network scene in place, so both variants exist together, as
    // NetworkSceneObjPosSync needs in a host.
    eng::SceneManager::LoadSceneAsync(name, eng::LoadSceneMode::Additive);
}

void PPNetworkManager::OnClientError(const std::string& error) {
    net::NetworkManager::OnClientError(error);
    eng::Log::Error("on client exception " + error);
    if (onClientError) onClientError(error);
}

void PPNetworkManager::OnClientConnect() {
    net::NetworkManager::OnClientConnect();
    if (clientConnected_) return;  // a second accept of the same connection
    clientConnected_ = true;
    if (onClientConnectEvent) onClientConnectEvent();
}

void PPNetworkManager::OnClientDisconnect() {
    // A client that never connected has had its error; it is not told of a disconnect.
    const bool wasConnected = clientConnected_;
    clientConnected_ = false;
    net::NetworkManager::OnClientDisconnect();
    if (wasConnected && onClientDisconnectEvent) onClientDisconnectEvent();
}

void PPNetworkManager::OnServerConnect(net::NetworkConnectionToClient& conn) {
    net::NetworkManager::OnServerConnect(conn);
    if (onServerConnectEvent) onServerConnectEvent(conn);
}

void PPNetworkManager::OnServerDisconnect(net::NetworkConnectionToClient& conn) {
    net::NetworkManager::OnServerDisconnect(conn);
    if (onServerDisconnectEvent) onServerDisconnectEvent(conn);
}
