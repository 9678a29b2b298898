#include "adapters/NetworkPlayersHotfixBindings.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <string>

#include "adapters/NetworkManagerAdapter.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/Delegates.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace {

using hotfix::AppDomain;
using hotfix::ManagedDelegate;

template <class T>
T* Find(int64_t id) {
    return id == 0 ? nullptr : dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
}

template <class T>
T& Resolve(int64_t id, const char* what) {
    T* object = Find<T>(id);
    if (object == nullptr) throw hotfix::NullReferenceError(std::string(what) + " is null or destroyed");
    return *object;
}

// The managed faces pass engine ids; a connection goes by its id, -1 for none.
net::NetworkConnectionToClient* ConnectionOf(int32_t connectionId) {
    if (connectionId < 0) return nullptr;
    net::NetworkConnectionToClient* conn = net::NetworkServer::FindConnection(connectionId);
    if (conn == nullptr) throw std::invalid_argument("no connection " + std::to_string(connectionId));
    return conn;
}

// A managed exception's first line (the rest is its stack trace).
std::string Reason(const std::exception& e) {
    std::string text = e.what();
    return text.substr(0, text.find('\n'));
}

// --- NetworkIdentity

int64_t IdentityAdd(int64_t gameObject, uint32_t assetId) {
    auto& go = Resolve<eng::GameObject>(gameObject, "go");
    if (go.GetComponent<net::NetworkIdentity>() != nullptr)
        throw std::invalid_argument(go.name() + " has a NetworkIdentity already");
    auto* identity = go.AddComponent<net::NetworkIdentity>();
    identity->assetId = assetId;
    return hotfix::EngineObjectId(identity);
}
int64_t IdentityOf(int64_t gameObject) {
    auto* go = Find<eng::GameObject>(gameObject);
    return go != nullptr ? hotfix::EngineObjectId(go->GetComponent<net::NetworkIdentity>()) : 0;
}
uint32_t IdentityNetId(int64_t id) {
    return Resolve<net::NetworkIdentity>(id, "the identity").netId();
}
uint32_t IdentityAssetId(int64_t id) {
    return Resolve<net::NetworkIdentity>(id, "the identity").assetId;
}

// --- The manager's player factory: managed code hands a Func<int, long> (connection id to the new object's
// engine id, 0 for none) that wraps the game's Func<NetworkConnectionToClient, GameObject>.

void ManagerSetPlayerFactory(int64_t id, const ManagedDelegate& cb) {
    auto& manager = Resolve<NetworkManagerAdapter>(id, "the manager");
    manager.playerFactory = {};
    manager.gamePlayerFactory = static_cast<bool>(cb);
    if (!cb) return;
    auto call = cb.As<int64_t(int32_t)>();
    manager.playerFactory = net::NetworkManager::GuardedPlayerFactory(
        "NetworkManagerAdapter.playerFactory",
        [call = std::move(call),
         target = cb.Object()](net::NetworkConnectionToClient& conn) -> eng::GameObject* {
            if (!target) throw std::runtime_error("the game that set it was destroyed");
            try {
                return Find<eng::GameObject>(call(static_cast<int32_t>(conn.connectionId())));
            } catch (const hotfix::ManagedException& e) {
                throw std::runtime_error(Reason(e));
            }
        });
}
bool ManagerHasPlayerFactory(int64_t id) {
    return static_cast<bool>(Resolve<NetworkManagerAdapter>(id, "the manager").playerFactory);
}

// --- NetworkServer

bool ServerSpawn(int64_t gameObject, int32_t ownerConnectionId) {
    return net::NetworkServer::Spawn(&Resolve<eng::GameObject>(gameObject, "go"),
                                     ConnectionOf(ownerConnectionId));
}
bool ServerAddPlayer(int32_t connectionId, int64_t gameObject) {
    net::NetworkConnectionToClient* conn = ConnectionOf(connectionId);
    if (conn == nullptr) throw hotfix::NullReferenceError("conn is null");
    return net::NetworkServer::AddPlayerForConnection(*conn, &Resolve<eng::GameObject>(gameObject, "player"));
}
// The connection's player identity, 0 for none (or a connection that is gone).
int64_t ConnectionIdentity(int32_t connectionId) {
    net::NetworkConnectionToClient* conn = net::NetworkServer::FindConnection(connectionId);
    return conn != nullptr ? hotfix::EngineObjectId(conn->identity.Get()) : 0;
}

// --- NetworkClient: spawn handlers (a Func<uint, long> from net id to the new object's engine id), each
// belonging to the domain that registered it and removed when that domain is disposed.

std::map<uint32_t, int>& SpawnOwners() {
    static auto* owners = new std::map<uint32_t, int>;  // lives until process exit
    return *owners;
}

void ClientRegisterSpawnHandler(uint32_t assetId, const ManagedDelegate& cb) {
    if (!cb) {
        SpawnOwners().erase(assetId);
        net::NetworkClient::UnregisterSpawnHandler(assetId);
        return;
    }
    auto call = cb.As<int64_t(uint32_t)>();
    net::NetworkClient::RegisterSpawnHandler(
        assetId,
        [call = std::move(call), target = cb.Object(),
         assetId](const net::SpawnMessage& msg) -> eng::GameObject* {
            const std::string which = "NetworkClient spawn handler of asset " + std::to_string(assetId);
            if (!target) {
                eng::Log::Warning(which + " belongs to a destroyed game; nothing spawned");
                return nullptr;
            }
            try {
                return Find<eng::GameObject>(call(msg.netId));
            } catch (const std::exception& e) {
                eng::Log::Error(which + " failed: " + Reason(e));
                return nullptr;
            }
        });
    AppDomain& domain = AppDomain::Calling();
    const int serial = domain.Serial();
    SpawnOwners()[assetId] = serial;
    domain.AddDisposeHook([assetId, serial] {
        auto it = SpawnOwners().find(assetId);
        if (it == SpawnOwners().end() || it->second != serial) return;
        SpawnOwners().erase(it);
        net::NetworkClient::UnregisterSpawnHandler(assetId);
    });
}

int64_t ClientLocalPlayer() {
    return hotfix::EngineObjectId(net::NetworkClient::localPlayer());
}
bool ClientAddPlayer() {
    return net::NetworkClient::AddPlayer();
}

const hotfix::InternalCall kPlayerCalls[] = {
    {"KorEngine.Networking.NetworkIdentity::INTERNAL_Add", hotfix::IcallMainThread<&IdentityAdd>()},
    {"KorEngine.Networking.NetworkIdentity::INTERNAL_Of", hotfix::IcallMainThread<&IdentityOf>()},
    {"KorEngine.Networking.NetworkIdentity::INTERNAL_GetNetId", hotfix::IcallMainThread<&IdentityNetId>()},
    {"KorEngine.Networking.NetworkIdentity::INTERNAL_GetAssetId",
     hotfix::IcallMainThread<&IdentityAssetId>()},
    {"NetworkManagerAdapter::INTERNAL_SetPlayerFactory", hotfix::IcallMainThread<&ManagerSetPlayerFactory>()},
    {"NetworkManagerAdapter::INTERNAL_HasPlayerFactory", hotfix::IcallMainThread<&ManagerHasPlayerFactory>()},
    {"KorEngine.Networking.NetworkServer::INTERNAL_Spawn", hotfix::IcallMainThread<&ServerSpawn>()},
    {"KorEngine.Networking.NetworkServer::INTERNAL_AddPlayerForConnection",
     hotfix::IcallMainThread<&ServerAddPlayer>()},
    {"KorEngine.Networking.NetworkConnectionToClient::INTERNAL_GetIdentity",
     hotfix::IcallMainThread<&ConnectionIdentity>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_RegisterSpawnHandler",
     hotfix::IcallMainThread<&ClientRegisterSpawnHandler>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_GetLocalPlayer",
     hotfix::IcallMainThread<&ClientLocalPlayer>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_AddPlayer", hotfix::IcallMainThread<&ClientAddPlayer>()},
};

}  // namespace

void RegisterNetworkPlayersHotfixBindings() {
    hotfix::BindingTable::AddGroup("NetworkPlayers", kPlayerCalls);
}
