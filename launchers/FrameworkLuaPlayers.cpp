// The Lua side of players and of the client's connection events: the manager's player factory and client
// callbacks, the server's AddPlayerForConnection and owned spawns, a connection's player, the client's own
// player, and the user-id authenticator. Registered after the classes of FrameworkLuaBindings.cpp, into the
// same tables.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/PPAuthenticator.h"
#include "framework/PPNetworkManager.h"
#include "launchers/FrameworkLuaBindings.h"
#include "platform/engine/Log.h"
#include "platform/lua/ComponentRegistry.h"
#include "platform/lua/DelegateFactory.h"
#include "platform/lua/LuaRegistrar.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/LossyTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace Kor::KorMGSDK {

namespace {

using Connection = std::shared_ptr<net::NetworkConnectionToClient>;
using Factory = std::function<eng::GameObject*(Connection)>;

// Gives null when the connection has no identity yet, so reading playerObject before a player
// exists is a normal case and not a dereference of null.
eng::GameObject* PlayerObjectOf(net::NetworkConnectionToClient& c) {
    net::NetworkIdentity* identity = c.identity.Get();
    return identity ? identity->gameObject() : nullptr;
}

}  // namespace

void RegisterFrameworkPlayerComponents() {
    luab::ComponentRegistry::Register<Framework::PPAuthenticator>("PPAuthenticator");
}

// Adds members class by class. The Lua side holds a connection as a shared pointer, while the
// package's calls take a raw pointer or a reference, so the lambdas convert between the two and
// handle null before dereferencing.
void BindFrameworkPlayersToLua(luab::Registrar& reg) {
    reg.BeginClass<net::NetworkConnectionToClient>("NetworkConnection")
        .Property("identity", [](net::NetworkConnectionToClient& c) { return c.identity.Get(); })
        .Property("playerObject", &PlayerObjectOf)
        .EndClass();

    reg.BeginStaticClass("NetworkServer")
        .Function("Spawn",
                  [](eng::GameObject* go, const std::optional<Connection>& owner) {
                      // Two things can be missing: the owner argument itself, or the connection
                      // inside it. Both give a null owner, so Spawn(go) and Spawn(go, nil) end in
                      // the same call. A null object returns false without reaching the server.
                      return go && net::NetworkServer::Spawn(go, owner && *owner ? owner->get() : nullptr);
                  })
        .Function("AddPlayerForConnection",
                  [](const Connection& conn, eng::GameObject* go) {
                      // The connection is dereferenced below, so a null one has to be turned away
                      // here. The script gets false and a log line.
                      if (!conn || !go) {
                          eng::Log::Error("NetworkServer.AddPlayerForConnection: no connection or no object");
                          return false;
                      }
                      return net::NetworkServer::AddPlayerForConnection(*conn, go);
                  })
        .EndClass();

    reg.BeginStaticClass("NetworkClient")
        .Property("localPlayer", [] { return net::NetworkClient::localPlayer(); })
        .Property("ready", [] { return net::NetworkClient::ready(); })
        .Function("AddPlayer", [] { return net::NetworkClient::AddPlayer(); })
        .EndClass();

    using M = PPNetworkManager;
    reg.BeginClass<M, eng::Component>("PPNetworkManager")
        // Reading a callback property tells whether one is set.
        .Property(
            "playerFactory", [](M& m) { return static_cast<bool>(m.playerFactory); },
            [](M& m, Factory fn) {
                // Clearing first makes assigning nil remove the factory. Wrapping an empty
                // function instead would leave playerFactory set, the getter would answer true,
                // and the call would fail only when a player is wanted.
                m.playerFactory = {};
                if (!fn) return;
                m.playerFactory = net::NetworkManager::GuardedPlayerFactory(
                    "PPNetworkManager.playerFactory",
                    [fn = std::move(fn)](net::NetworkConnectionToClient& conn) {
                        // The package hands over a reference, but the Lua function takes a shared
                        // pointer. shared_from_this joins the existing ownership, so a script may
                        // keep the connection; it requires that a shared pointer already owns
                        // conn.
                        return fn(conn.shared_from_this());
                    });
            })
        .Property(
            "onClientConnectEvent", [](M& m) { return static_cast<bool>(m.onClientConnectEvent); },
            [](M& m, std::function<void()> fn) { m.onClientConnectEvent = std::move(fn); })
        .Property(
            "onClientDisconnectEvent", [](M& m) { return static_cast<bool>(m.onClientDisconnectEvent); },
            [](M& m, std::function<void()> fn) { m.onClientDisconnectEvent = std::move(fn); })
        // For trying a game over a bad network: the manager's transport becomes ENet (on networkAddress, the
        // port it has at the start) behind the loss decorator, which drops, delays and reorders unreliable
        // packets. Before a start only.
        .Method("UseLossyTransport",
                [](M& m, double loss, std::optional<double> latencyMs, std::optional<double> jitterMs,
                   std::optional<uint64_t> seed) {
                    // Either side being active refuses the call, so a host, a lone server and a
                    // lone client are all covered.
                    if (net::NetworkServer::active() || net::NetworkClient::active())
                        throw std::logic_error("PPNetworkManager.UseLossyTransport: stop the manager first");
                    // Written as a negated range so that NaN is refused too: each comparison with
                    // NaN is false, and a test for loss < 0 or loss > 1 would let it through. Both
                    // ends, 0 and 1, are accepted.
                    if (!(loss >= 0 && loss <= 1)) throw std::invalid_argument("loss must be 0 to 1");
                    net::EnetSettings enet;
                    enet.port = m.networkPort;
                    net::LossSettings lossy;
                    lossy.loss = loss;
                    // Scripts give milliseconds and the settings hold seconds: 150 becomes 0.15. A
                    // left-out latency or jitter counts as 0, and a left-out seed as 1, so runs
                    // without a seed share the same one.
                    lossy.latency = latencyMs.value_or(0) / 1000.0;
                    lossy.jitter = jitterMs.value_or(0) / 1000.0;
                    lossy.seed = seed.value_or(1);
                    // Ownership nests: the manager takes the decorator, which takes the ENet
                    // transport.
                    m.SetTransport(std::make_unique<net::LossyTransport>(
                        std::make_unique<net::EnetTransport>(enet), lossy));
                })
        .Property(
            "authenticator", [](M& m) { return m.authenticator.Get(); },
            [](M& m, net::NetworkAuthenticator* auth) { m.authenticator = auth; })
        .EndClass();

    using A = Framework::PPAuthenticator;
    // The base is bound without members of its own. The manager's authenticator property is typed
    // with it, so a PPAuthenticator is passed there as its base class.
    reg.BeginClass<net::NetworkAuthenticator, eng::Component>("NetworkAuthenticator").EndClass();
    reg.BeginClass<A, net::NetworkAuthenticator>("PPAuthenticator")
        .Property("playerId", &A::playerId)
        .Property("gameEnd", &A::gameEnd)
        .EndClass();
}

}  // namespace Kor::KorMGSDK
