// Transport: the contract between the package and what carries its bytes.
//
// Two channels: Channels::Reliable (0, reliable and ordered) and Channels::Unreliable (1, may be lost,
// duplicated or reordered). One transport object has a server half (many connections, by connection id)
// and a client half (one connection to a server); either or both may be in use.
//
// Nothing happens behind the caller's back: incoming events are reported only from ServerEarlyUpdate /
// ClientEarlyUpdate through the callbacks set here, and queued sends go out at the latest in
// ServerLateUpdate / ClientLateUpdate. The package calls these from the engine's frame loop on the main
// thread. The byte spans passed to callbacks are valid only during the call. Connection ids are positive;
// 0 is the host's local connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

namespace net {

struct Channels {
    static constexpr int Reliable = 0;
    static constexpr int Unreliable = 1;
};

struct ServerCallbacks {
    std::function<void(int connectionId)> onConnected;
    std::function<void(int connectionId, std::span<const uint8_t> data, int channel)> onData;
    std::function<void(int connectionId)> onDisconnected;
    std::function<void(int connectionId, const std::string& error)> onError;
};

struct ClientCallbacks {
    std::function<void()> onConnected;
    std::function<void(std::span<const uint8_t> data, int channel)> onData;
    std::function<void()> onDisconnected;
    std::function<void(const std::string& error)> onError;
};

class Transport {
  public:
    virtual ~Transport() = default;

    // Decorators pass these on to the transport they wrap.
    virtual void SetServerCallbacks(ServerCallbacks callbacks) { server_ = std::move(callbacks); }
    virtual void SetClientCallbacks(ClientCallbacks callbacks) { client_ = std::move(callbacks); }

    // Server half. ServerStart returns false (error logged) when it cannot listen.
    virtual bool ServerStart() = 0;
    virtual bool ServerActive() const = 0;
    // The port actually bound (useful with port 0), 0 when not listening.
    virtual uint16_t ServerPort() const = 0;
    // False when the connection is unknown or the data could not be queued.
    virtual bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) = 0;
    // Ends the connection; onDisconnected follows from a later ServerEarlyUpdate.
    virtual void ServerDisconnect(int connectionId) = 0;
    // Ends the connection at once, dropping what is still queued for it, so that it holds no slot and no
    // memory of the transport any more (a peer refused or over its bounds); onDisconnected follows from a
    // later ServerEarlyUpdate. By default the same as ServerDisconnect.
    virtual void ServerAbort(int connectionId) { ServerDisconnect(connectionId); }
    // Bytes handed to ServerSend for the connection that the transport still holds (not yet delivered or,
    // for reliable data, not yet acknowledged); 0 when the transport does not keep a queue.
    virtual size_t ServerQueuedBytes(int /*connectionId*/) const { return 0; }
    // The round-trip time the transport measures to the connection, in milliseconds; -1 when it keeps none
    // (the default) or the connection is unknown. Decorators pass it on.
    virtual double ServerRoundTripMs(int /*connectionId*/) const { return -1; }
    virtual std::string ServerGetClientAddress(int connectionId) const = 0;
    // Stops listening and drops every connection without reporting them.
    virtual void ServerStop() = 0;

    // Client half. ClientConnect returns false (error logged) when the attempt cannot start; the outcome
    // arrives as onConnected or onDisconnected (an attempt that fails may report onError with the reason
    // first).
    virtual bool ClientConnect(const std::string& host, uint16_t port) = 0;
    virtual bool ClientConnected() const = 0;
    // The round-trip time to the server, in milliseconds; -1 when the transport keeps none or is not
    // connected.
    virtual double ClientRoundTripMs() const { return -1; }
    virtual bool ClientSend(int channel, std::span<const uint8_t> data) = 0;
    // Ends the connection; onDisconnected is not reported for a disconnect asked for here.
    virtual void ClientDisconnect() = 0;

    virtual void ServerEarlyUpdate() = 0;
    virtual void ServerLateUpdate() = 0;
    virtual void ClientEarlyUpdate() = 0;
    virtual void ClientLateUpdate() = 0;

    // Stops both halves.
    virtual void Shutdown() {
        ClientDisconnect();
        ServerStop();
    }

  protected:
    // Calls a copy: the callback may replace the callbacks (a session that stops inside its handler).
    template <class F, class... A>
    static void Call(const F& f, A&&... args) {
        if (!f) return;
        F copy = f;
        copy(std::forward<A>(args)...);
    }
    ServerCallbacks server_;
    ClientCallbacks client_;
};

}  // namespace net
