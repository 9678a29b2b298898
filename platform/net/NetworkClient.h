// ClientSession and NetworkClient: the client side.
//
// A ClientSession is one connection to a server with its own message handlers, hooked into the engine's
// frame loop while it is active (transport polled at the start of every frame, flushed at the end). Bad
// input from the server (too short, unknown id, fails to read, authenticated-only before authentication) is
// dropped with a warning; the connection goes on. Load programs hold many sessions in one process.
//
// NetworkClient is the process-wide client: one ClientSession plus the object layer (objects spawned by the
// server, spawn functions by asset id, the local player, ready state). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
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

class ClientSession {
  public:
    ClientSession();
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Starts connecting through the transport's client half (not owned; must outlive the session's run).
    bool Connect(Transport* transport, const std::string& host, uint16_t port);
    // Ends the connection (no onDisconnected for a disconnect asked for here) and unhooks the session.
    void Disconnect();
    // Connecting or connected.
    bool active() const { return connection_ && connection_->isConnected(); }
    // The transport has connected, and the connection is not gone.
    bool isConnected() const { return active() && connection_->state() != ConnectionState::Connecting; }
    NetworkConnectionToServer* connection() const { return connection_.get(); }
    Transport* transport() const { return transport_; }

    template <class T>
    void RegisterHandler(std::function<void(T&)> handler, bool requireAuthentication = true) {
        handlers_.template Register<T>([h = std::move(handler)](NetworkConnectionToServer&, T& m) { h(m); },
                                       requireAuthentication);
    }
    template <class T>
    bool UnregisterHandler() {
        return handlers_.template Unregister<T>();
    }
    HandlerTable<NetworkConnectionToServer>& handlers() { return handlers_; }

    template <class T>
    bool Send(const T& msg, int channel = Channels::Reliable) {
        return connection_ && connection_->Send(msg, channel);
    }

    // onConnected runs when the transport has connected; when it is not set, the connection counts as
    // authenticated at once. onDisconnected runs when the server ends the connection or vanishes, and when
    // the attempt to connect fails; onError runs before it with the reason ("could not connect to HOST:PORT
    // ...", "the server at HOST:PORT is gone ..."), also logged as a warning. A disconnect asked for here
    // reports neither.
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(const std::string&)> onError;

    // Feeds one received packet (framed messages), as the transport would.
    void HandleData(std::span<const uint8_t> data, int channel);
    // Sends what is queued on the connection now.
    void Flush();

  private:
    friend class NetworkConnectionToServer;
    void Hook();
    void Unhook();
    void OnTransportDisconnected();
    void ReportError(const std::string& error);

    Transport* transport_ = nullptr;
    std::shared_ptr<NetworkConnectionToServer> connection_;
    HandlerTable<NetworkConnectionToServer> handlers_;
    bool errorReported_ = false;  // this run's end was already explained
    int earlyHook_ = 0, lateHook_ = 0;
};

class NetworkClient {
  public:
    using SpawnFunction = std::function<eng::GameObject*(const SpawnMessage&)>;
    using UnSpawnFunction = std::function<void(eng::GameObject*)>;

    static ClientSession& session();

    // Connects to a server; the object layer's handlers are installed.
    static bool Connect(Transport* transport, const std::string& host, uint16_t port);
    // Connects this process's client to its own server (host); the server must be active.
    static bool ConnectHost();
    // Disconnects, stops the objects spawned on this client (OnStopClient) and destroys the ones it created.
    static void Disconnect();
    static void Shutdown() { Disconnect(); }

    static bool active();
    static bool isConnected();
    // This client is the host's own (its objects are the server's).
    static bool isHostClient();
    static NetworkConnectionToServer* connection();

    static bool ready();
    // Tells the server this client has its scene and wants the objects.
    static bool Ready();
    // The client considers itself not ready (it is changing scene); the next Ready() tells the server again.
    static void MarkNotReady();
    // Asks the server for a player object.
    static bool AddPlayer();
    static NetworkIdentity* localPlayer();

    template <class T>
    static void RegisterHandler(std::function<void(T&)> handler, bool requireAuthentication = true) {
        session().RegisterHandler<T>(std::move(handler), requireAuthentication);
    }
    template <class T>
    static void ReplaceHandler(std::function<void(T&)> handler, bool requireAuthentication = true) {
        session().RegisterHandler<T>(std::move(handler), requireAuthentication);
    }
    template <class T>
    static bool UnregisterHandler() {
        return session().UnregisterHandler<T>();
    }
    template <class T>
    static bool Send(const T& msg, int channel = Channels::Reliable) {
        return session().Send(msg, channel);
    }

    // Spawn functions by asset id. The spawn function returns the new object (with a NetworkIdentity) or
    // nullptr; the unspawn function (optional) disposes of it, else it is destroyed.
    static void RegisterSpawnHandler(uint32_t assetId, SpawnFunction spawn, UnSpawnFunction unspawn = {});
    static void UnregisterSpawnHandler(uint32_t assetId);
    static void ClearSpawners();

    static const std::unordered_map<uint32_t, eng::Handle<NetworkIdentity>>& spawned();
    static NetworkIdentity* FindSpawned(uint32_t netId);
    // Objects a remote client takes from its server at most: a spawn beyond it disconnects the client with
    // an error (a hostile server cannot grow it without bound). Read at each spawn.
    static size_t& maxSpawnedObjects();
    static constexpr size_t kDefaultMaxSpawnedObjects = 131072;

    // Events of the process-wide session (see ClientSession).
    static std::function<void()> onConnected;
    static std::function<void()> onDisconnected;
    static std::function<void(const std::string&)> onError;
    // Runs when the server said this client is no longer ready.
    static std::function<void()> onNotReady;

    // Internal: a client-side identity went away.
    static void OnIdentityDestroyed(NetworkIdentity& identity);

  private:
    static void InstallHandlers();
    static void OnSpawn(SpawnMessage& msg);
};

}  // namespace net
