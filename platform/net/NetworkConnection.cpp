#include "platform/net/NetworkConnection.h"

#include "platform/net/DebugLog.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/PackageMessages.h"

namespace net {

NetworkConnection::~NetworkConnection() {
    traffic_->Close();
}

std::string NetworkConnection::Describe() const {
    return "connection " + std::to_string(connectionId_) + " (" + (address_.empty() ? "?" : address_) + ")";
}

bool NetworkConnection::SetState(ConnectionState to) {
    const ConnectionState from = state_;
    const bool allowed = IsAllowedTransition(from, to);
    if (allowed) state_ = to;
    if (DebugLogging()) {
        std::string line =
            std::string(traffic_->side == TrafficSide::Server ? "NetworkServer: " : "NetworkClient: ") +
            Describe() + (allowed ? " " : " refused ") + std::string(ConnectionStateName(from)) + " -> " +
            std::string(ConnectionStateName(to));
        DebugLog(line);
    }
    return allowed;
}

bool NetworkConnection::SetAuthenticated(bool authenticated) {
    if (authenticated == isAuthenticated()) return true;
    return SetState(authenticated ? ConnectionState::Authenticated : ConnectionState::Authenticating);
}

bool NetworkConnection::SendBytes(std::span<const uint8_t> bytes, int channel) {
    if (!CanSend()) return false;
    if (bytes.size() >= 2 && (bytes[0] | (bytes[1] << 8)) == Messages::Id<SceneMessage>()) ++scenesSent_;
    const int c = channel == Channels::Reliable ? 0 : 1;
    const size_t limit = c == 0 ? kReliableBatchBytes : kUnreliableBatchBytes;
    NetworkWriter& batch = batch_[c];
    if (batch.Position() > 0 && batch.Position() + bytes.size() + 5 > limit) Flush();
    traffic_->traffic.sent.CountMessage(bytes, channel);
    batch.WriteVarUInt32(static_cast<uint32_t>(bytes.size()));
    batch.WriteBytes(bytes);
    if (batch.Position() >= limit) Flush();
    return true;
}

void NetworkConnection::Flush() {
    for (int c = 0; c < 2; ++c) {
        if (batch_[c].Position() == 0) continue;
        if (CanSend() && SendPacket(batch_[c].ToSpan(), c == 0 ? Channels::Reliable : Channels::Unreliable))
            traffic_->traffic.sent.CountPacket(batch_[c].Position());
        batch_[c].Reset();
    }
}

NetworkConnectionToClient::NetworkConnectionToClient(int connectionId, std::string address, bool local,
                                                     Transport* transport)
    : NetworkConnection(TrafficSide::Server, ConnectionState::Authenticating), transport_(transport) {
    connectionId_ = connectionId;
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToClient::SendPacket(std::span<const uint8_t> packet, int channel) {
    return transport_->ServerSend(connectionId_, channel, packet);
}

void NetworkConnectionToClient::Abort() {
    if (!isLive()) return;
    for (auto& batch : batch_) batch.Reset();
    SetState(ConnectionState::Disconnecting);
    if (transport_) transport_->ServerAbort(connectionId_);
}

void NetworkConnectionToClient::Disconnect() {
    if (!isLive()) return;
    Flush();  // what was said before the disconnect still goes out
    SetState(ConnectionState::Disconnecting);
    if (transport_) transport_->ServerDisconnect(connectionId_);
}

NetworkConnectionToServer::NetworkConnectionToServer(std::string address, bool local, ClientSession* session)
    : NetworkConnection(TrafficSide::Client, ConnectionState::Connecting), session_(session) {
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToServer::CanSend() const {
    return isConnected() && session_ && session_->transport();
}

bool NetworkConnectionToServer::SendPacket(std::span<const uint8_t> packet, int channel) {
    return session_->transport()->ClientSend(channel, packet);
}

void NetworkConnectionToServer::Disconnect() {
    if (session_) session_->Disconnect();
}

}  // namespace net
