// NetworkServer: the process-wide server state.
//
// Listen(transport) starts the transport's server half and hooks the server into the engine's frame loop:
// at the start of every frame the transports are polled (connections, messages, disconnects are handled
// then), at the end of every frame dirty object state goes out and the transports flush. A host also opens
// the local connection (OpenLocalConnection) for its own client.
//
// Bad input: a message that is too short to hold an id, has an unknown id, fails to read, or is meant only
// for authenticated connections and comes from one that is not, disconnects the sending connection with a
// warning naming it; from then on nothing more from it is handled. Remote calls for objects that do not
// exist, or commands from a connection that does not own the object, are dropped with a warning (at most one
// line of each kind a second per connection). Other connections are not affected. Main thread only.
//
// Hostile peers (ServerSettings): a remote connection that has not authenticated within
// `authenticationTimeoutSeconds` is dropped. Unauthenticated connections are capped: one more from an
// endpoint (address and port: one socket) already holding `maxPendingPerEndpoint` is refused; one more from
// an address holding `maxPendingPerAddress` drops that address's oldest, and one more beyond `maxPending` in
// all drops the oldest of all, so that a flood of idle peers cannot keep an honest client out (it
// authenticates within a round trip, long before it is the oldest). A connection whose transport queue passes
// `maxQueuedBytes` (a peer that does not read) is dropped. Dropped and refused peers are aborted
// (Transport::ServerAbort) so that they hold no slot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine/GameObject.h"
#include "platform/net/HandlerTable.h"
#include "platform/net/LoopbackTransport.h"
#include "platform/net/NetworkConnection.h"
#include "platform/net/PackageMessages.h"

namespace net {

class NetworkIdentity;
class ObserverPolicy;

struct ServerSettings {
    // Real-time seconds a remote connection has to authenticate.
    double authenticationTimeoutSeconds = 5;
    // Unauthenticated remote connections at once: from one endpoint, from one address, in all.
    int maxPendingPerEndpoint = 4;
    int maxPendingPerAddress = 64;
    int maxPending = 256;
    // Bytes the transport may hold for one connection (sent, not yet delivered or acknowledged).
    size_t maxQueuedBytes = size_t{32} << 20;
};

class NetworkServer {
  public:
    // The bounds against hostile peers, read while the server runs (tests and games may change them).
    static ServerSettings& settings();

    // Starts listening on the transport (not owned; it must outlive the server run). A null transport makes a
    // server that only has the local connection. False (error logged) when the transport cannot listen.
    static bool Listen(Transport* transport);
    // Unspawns every object (OnStopServer), drops every connection, stops the transports, removes the
    // handlers and the frame hooks. Safe to call when not active.
    static void Shutdown();
    static bool active();
    static Transport* transport();

    // Host: the in-process connection for this process's own client (connection id 0). The client connects
    // through the returned transport (NetworkClient::ConnectHost).
    static LoopbackTransport* OpenLocalConnection();
    static NetworkConnectionToClient* localConnection();

    static const std::map<int, std::shared_ptr<NetworkConnectionToClient>>& connections();
    static NetworkConnectionToClient* FindConnection(int connectionId);

    // Message handlers (replacing any earlier one of the type).
    template <class T>
    static void RegisterHandler(std::function<void(NetworkConnectionToClient&, T&)> handler,
                                bool requireAuthentication = true) {
        Handlers().template Register<T>(std::move(handler), requireAuthentication);
    }
    template <class T>
    static void ReplaceHandler(std::function<void(NetworkConnectionToClient&, T&)> handler,
                               bool requireAuthentication = true) {
        RegisterHandler<T>(std::move(handler), requireAuthentication);
    }
    template <class T>
    static bool UnregisterHandler() {
        return Handlers().template Unregister<T>();
    }
    static HandlerTable<NetworkConnectionToClient>& Handlers();

    template <class T>
    static void SendToAll(const T& msg, int channel = Channels::Reliable, bool readyOnly = false) {
        auto w = NetworkWriterPool::Get();
        Messages::Write(*w, msg);
        for (auto& [id, conn] : connections())
            if (!readyOnly || conn->isReady()) conn->SendBytes(w->ToSpan(), channel);
    }
    template <class T>
    static void SendToReady(const T& msg, int channel = Channels::Reliable) {
        SendToAll(msg, channel, true);
    }

    // Connection events. onConnected runs for each new connection; when it is not set the connection counts
    // as authenticated at once (with it set, the callback's owner decides: NetworkManager runs the
    // authenticator). onDisconnected runs when a connection has ended; when not set, the connection's player
    // and owned objects are destroyed (DestroyPlayerForConnection).
    static std::function<void(NetworkConnectionToClient&)> onConnected;
    static std::function<void(NetworkConnectionToClient&)> onDisconnected;
    static std::function<void(NetworkConnectionToClient&, const std::string&)> onError;

    // Objects.
    static const std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>>& spawned();
    static NetworkIdentity* FindSpawned(uint32_t netId);
    // Spawns an object that has a NetworkIdentity: it gets a network id, OnStartServer runs and every ready
    // connection (that the identity's filter accepts) gets it. False (error logged) when not possible.
    static bool Spawn(eng::GameObject* object, NetworkConnectionToClient* owner = nullptr);
    // Spawns every scene object (sceneId != 0) that is not spawned yet.
    static bool SpawnObjects();
    // Removes the object from every client; it stays on the server, unspawned.
    static void UnSpawn(eng::GameObject* object);
    // Removes it from every client and destroys it.
    static void Destroy(eng::GameObject* object);

    // Makes the object the connection's player: owned by it, spawned for everyone, and the connection is
    // made ready if it was not.
    static bool AddPlayerForConnection(NetworkConnectionToClient& conn, eng::GameObject* player);
    // Destroys the connection's player and every object it owns.
    static void DestroyPlayerForConnection(NetworkConnectionToClient& conn);

    // Ready state: a ready connection observes the objects; a not-ready one observes none. Making a ready
    // connection ready again sends it every object again when it was sent a scene since it last got them (a
    // client that joined as the server changed scene, or reloaded it): once per scene message; otherwise it
    // has everything, and the repeated Ready is dropped with a warning.
    static void SetClientReady(NetworkConnectionToClient& conn);
    static void SetClientNotReady(NetworkConnectionToClient& conn);
    static void SetAllClientsNotReady();
    // Re-evaluates who observes the object (after its filter's answer changed).
    static void RebuildObservers(NetworkIdentity& identity);

    // Interest management (InterestManagement.h): the policy that decides which remote connections observe
    // which objects; none (the default) = every ready connection observes every object. Setting or clearing
    // it re-evaluates every spawned object at once; it stays set across server runs.
    static void SetObserverPolicy(std::shared_ptr<ObserverPolicy> policy);
    static ObserverPolicy* observerPolicy();
    // For policies: whether the object is in the connection's view now. The connection then observes it when
    // the other rules allow (ready, the identity's filter) and, whatever the view, when the object is its own
    // player or the connection is the host's own; the connection gets a spawn or a destroy message when its
    // observing changes. False when the object's own code destroyed it while its spawn was written.
    static bool SetInView(NetworkIdentity& identity, NetworkConnectionToClient& conn, bool inView);

    // Internal: a server-side identity went away.
    static void OnIdentityDestroyed(NetworkIdentity& identity);
    // Internal: feeds one received packet (framed messages), as the transport would (fuzzing, tests).
    static void HandleData(int connectionId, std::span<const uint8_t> data, int channel);
};

}  // namespace net
