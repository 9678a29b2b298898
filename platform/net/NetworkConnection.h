// Connections: one per peer. The server keeps a NetworkConnectionToClient per client (remote ones by their
// transport's connection id, the host's own client as the local connection 0); a client keeps one
// NetworkConnectionToServer.
//
// A connection is owned by its server or client session (shared_ptr); code that wants to keep one beyond a
// callback keeps the shared_ptr (shared_from_this()). After the peer is gone the object stays valid but
// `isConnected()` is false and sends do nothing. What a connection is (connecting, authenticated, ready,
// gone) is one ConnectionState (ConnectionState.h), which the accessors below read. Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/net/ConnectionState.h"
#include "platform/net/Messages.h"
#include "platform/net/PeerWarnings.h"
#include "platform/net/SharedMessages.h"
#include "platform/net/Traffic.h"
#include "platform/net/Transport.h"

namespace net {

class NetworkIdentity;
struct ServerInternals;

class NetworkConnection {
  public:
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;
    virtual ~NetworkConnection();

    int connectionId() const { return connectionId_; }
    // The peer's address for logs ("127.0.0.1:50123", "local").
    const std::string& address() const { return address_; }
    // The host's own client connection rather than a remote one.
    bool isLocal() const { return isLocal_; }
    bool isRemote() const { return !isLocal_; }
    ConnectionState state() const { return state_; }
    // Until the peer is gone (connecting and disconnecting included).
    bool isConnected() const { return state_ != ConnectionState::Disconnected; }
    // Accepted by the authenticator (or by the session when it has none), and not gone.
    bool isAuthenticated() const {
        return state_ == ConnectionState::Authenticated || state_ == ConnectionState::Ready;
    }
    // The authenticator's accept (true: a connection accepted already stays as it is, a ready one ready) and
    // its taking the acceptance back (false: back to Authenticating). False when the connection cannot be so
    // (accepting one that is still connecting or already ending).
    bool SetAuthenticated(bool authenticated);
    // Whatever the authenticator keeps about the peer (a user id, a session...).
    std::any authenticationData;
    // The player object of this connection, if any.
    eng::Handle<NetworkIdentity> identity;
    // A flag for game code: pins the connection to a fixed send interval.
    bool fixedSyncInterval = false;

    // Sends a message; false when it could not be sent (disconnected, or the transport refused it).
    template <class T>
    bool Send(const T& msg, int channel = Channels::Reliable) {
        auto w = NetworkWriterPool::Get();
        Messages::Write(*w, msg);
        return SendBytes(w->ToSpan(), channel);
    }
    // Queues bytes already framed as a message (id, then body). Messages queued on one channel during a
    // frame leave together as one packet (see docs/net.md) when the session flushes: right after it has
    // handled what arrived, and at the end of the frame. False when the connection cannot send.
    bool SendBytes(std::span<const uint8_t> bytes, int channel);
    // Queues a message of `messages` on the reliable channel by its index (see SharedMessages.h): it goes
    // into the batch, in order, before anything sent after it and at the next Flush.
    void QueueShared(const SharedMessages& messages, uint32_t index) {
        if (sharedQueue_.empty()) {
            shared_ = &messages;
            sharedRound_ = messages.round();
        } else if (SharedRun& last = sharedQueue_.back(); last.first + last.count == index) {
            ++last.count;  // the next message of the round: its bytes follow the run's
            return;
        }
        sharedQueue_.push_back({index, 1});
    }
    // Sends what is queued now, one packet per channel.
    void Flush();
    // Ends the connection; the disconnect handling follows (for a client connection to the server:
    // once the transport reports it).
    virtual void Disconnect() = 0;

    // "connection 3 (127.0.0.1:50123)", for log lines.
    std::string Describe() const;
    // A warning about what the peer sent, at most one line of each kind a second (PeerWarnings.h).
    void Warn(std::string_view kind, const std::string& text) { warnings_.Warn(kind, text); }
    PeerWarnings& warnings() { return warnings_; }

    // What this connection sent and received so far (see Traffic.h).
    const ConnectionTraffic& traffic() const { return traffic_->traffic; }
    uint64_t trafficSerial() const { return traffic_->serial; }
    // The session counts each packet it reads from the transport and each message in it.
    void CountReceivedPacket(size_t bytes) { traffic_->traffic.received.CountPacket(bytes); }
    void CountReceivedMessage(std::span<const uint8_t> message, int channel) {
        traffic_->traffic.received.CountMessage(message, channel);
    }

    // Largest batch per channel before it is sent on its own (a bigger message travels alone).
    static constexpr size_t kReliableBatchBytes = 64 * 1024;
    static constexpr size_t kUnreliableBatchBytes = 1200;

  protected:
    NetworkConnection(TrafficSide side, ConnectionState initial)
        : state_(initial), traffic_(TrafficRecord::Open(side, this)) {}
    // The one way the state changes: a move the state diagram (ConnectionState.h) does not have is refused
    // (false, the state stays). Moves and refusals are debug lines (DebugLog.h).
    bool SetState(ConnectionState to);
    // Neither disconnecting nor gone.
    bool isLive() const {
        return state_ != ConnectionState::Disconnecting && state_ != ConnectionState::Disconnected;
    }
    virtual bool CanSend() const = 0;
    // Hands one packet to the transport.
    virtual bool SendPacket(std::span<const uint8_t> packet, int channel) = 0;
    // Drops what is queued and not sent yet (a connection ended at once).
    void DropQueued();
    NetworkWriter batch_[2];
    int connectionId_ = 0;
    std::string address_;
    bool isLocal_ = false;
    // Scene messages sent on this connection (each is answered by a Ready once the scene has loaded).
    uint32_t scenesSent_ = 0;
    PeerWarnings warnings_;

  private:
    // Puts a framed message in the channel's batch; sends the batch first when it would pass its limit.
    void Append(std::span<const uint8_t> bytes, int channel);
    // Moves the queued shared messages into the reliable batch; when `flushing` and they are all the batch
    // would hold, sends them as they are instead.
    void AppendShared(bool flushing);
    void SendBatches();
    ConnectionState state_;
    std::shared_ptr<TrafficRecord> traffic_;
    const SharedMessages* shared_ = nullptr;
    uint64_t sharedRound_ = 0;
    // Runs of consecutive indices, in the order queued.
    struct SharedRun {
        uint32_t first, count;
    };
    std::vector<SharedRun> sharedQueue_;
};

class NetworkConnectionToClient final : public NetworkConnection,
                                        public std::enable_shared_from_this<NetworkConnectionToClient> {
  public:
    NetworkConnectionToClient(int connectionId, std::string address, bool local, Transport* transport);

    void Disconnect() override;
    // Ends the connection at once without sending what is queued (Transport::ServerAbort): for a peer
    // that is refused or over its bounds.
    void Abort();

    // The objects this connection observes (it gets their spawn, state and client calls).
    const std::unordered_set<NetworkIdentity*>& observing() const { return observing_; }
    // The objects it owns.
    const std::unordered_set<NetworkIdentity*>& owned() const { return owned_; }

    // Ready: the client has the server's scene loaded and receives its objects.
    bool isReady() const { return state() == ConnectionState::Ready; }
    // True after Disconnect() and once the peer is gone: nothing more from this peer is handled.
    bool isDisconnecting() const { return !isLive(); }

  private:
    friend class NetworkServer;
    friend struct ServerInternals;
    friend class NetworkIdentity;
    bool CanSend() const override { return isLive() && transport_; }
    bool SendPacket(std::span<const uint8_t> packet, int channel) override;
    Transport* transport_;  // the server's, outlives the connection's life on the server
    // Readys that sent this connection the world. A client sends one after connecting and one after loading
    // each scene it is sent, so a connection that is ready already gets the world again only while this is
    // below 1 + scenesSent_.
    uint32_t readysServed_ = 0;
    std::unordered_set<NetworkIdentity*> observing_;
    std::unordered_set<NetworkIdentity*> owned_;
    // Packets sent when the server last compared the transport's queue with its bound.
    uint64_t packetsAtQueueCheck_ = 0;
};

class ClientSession;

class NetworkConnectionToServer final : public NetworkConnection {
  public:
    NetworkConnectionToServer(std::string address, bool local, ClientSession* session);

    void Disconnect() override;

  private:
    friend class ClientSession;
    bool CanSend() const override;
    bool SendPacket(std::span<const uint8_t> packet, int channel) override;
    ClientSession* session_;
};

}  // namespace net
