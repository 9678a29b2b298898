#include "platform/net/NetworkConnection.h"

#include "platform/net/NetworkClient.h"
#include "platform/net/PackageMessages.h"

namespace net {

NetworkConnection::~NetworkConnection() {
    traffic_->Close();
}

std::string NetworkConnection::Describe() const {
    return "connection " + std::to_string(connectionId_) + " (" + (address_.empty() ? "?" : address_) + ")";
}

bool NetworkConnection::SendBytes(std::span<const uint8_t> bytes, int channel) {
    if (!CanSend()) return false;
    if (!sharedQueue_.empty()) AppendShared();
    if (bytes.size() >= 2 && (bytes[0] | (bytes[1] << 8)) == Messages::Id<SceneMessage>()) ++scenesSent_;
    const int c = channel == Channels::Reliable ? 0 : 1;
    traffic_->traffic.sent.CountMessage(bytes, channel);
    Append(bytes, c);
    return true;
}

void NetworkConnection::Append(std::span<const uint8_t> bytes, int c) {
    const size_t limit = c == 0 ? kReliableBatchBytes : kUnreliableBatchBytes;
    NetworkWriter& batch = batch_[c];
    if (batch.Position() > 0 && batch.Position() + bytes.size() + 5 > limit) SendBatches();
    batch.WriteVarUInt32(static_cast<uint32_t>(bytes.size()));
    batch.WriteBytes(bytes);
    if (batch.Position() >= limit) SendBatches();
}

void NetworkConnection::AppendShared() {
    if (CanSend() && shared_ && shared_->round() == sharedRound_) {
        const SharedMessages& m = *shared_;
        NetworkWriter& batch = batch_[0];
        DirectionTraffic& sent = traffic_->traffic.sent;
        // Counted by runs of one type: a broadcast queues many messages of the same type in a row.
        uint16_t runId = 0;
        uint64_t runCount = 0, runBytes = 0;
        for (uint32_t i : sharedQueue_) {
            const uint32_t size = m.MessageSize(i);
            if (m.Id(i) == Messages::Id<SceneMessage>()) ++scenesSent_;
            if (runCount > 0 && m.Id(i) != runId) {
                sent.CountMessages(runId, Channels::Reliable, runCount, runBytes);
                runCount = runBytes = 0;
            }
            runId = m.Id(i);
            ++runCount;
            runBytes += size;
            if (batch.Position() > 0 && batch.Position() + size + 5 > kReliableBatchBytes) SendBatches();
            batch.WriteBytes(m.Framed(i));
            if (batch.Position() >= kReliableBatchBytes) SendBatches();
        }
        if (runCount > 0) sent.CountMessages(runId, Channels::Reliable, runCount, runBytes);
    }
    sharedQueue_.clear();  // keeps its capacity for the next round
}

void NetworkConnection::Flush() {
    if (!sharedQueue_.empty()) AppendShared();
    SendBatches();
}

void NetworkConnection::SendBatches() {
    for (int c = 0; c < 2; ++c) {
        if (batch_[c].Position() == 0) continue;
        if (CanSend() && SendPacket(batch_[c].ToSpan(), c == 0 ? Channels::Reliable : Channels::Unreliable))
            traffic_->traffic.sent.CountPacket(batch_[c].Position());
        batch_[c].Reset();
    }
}

void NetworkConnection::DropQueued() {
    for (auto& batch : batch_) batch.Reset();
    sharedQueue_.clear();
}

NetworkConnectionToClient::NetworkConnectionToClient(int connectionId, std::string address, bool local,
                                                     Transport* transport)
    : NetworkConnection(TrafficSide::Server), transport_(transport) {
    connectionId_ = connectionId;
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToClient::SendPacket(std::span<const uint8_t> packet, int channel) {
    return transport_->ServerSend(connectionId_, channel, packet);
}

void NetworkConnectionToClient::Abort() {
    if (!connected_ || disconnecting_) return;
    DropQueued();
    disconnecting_ = true;
    isReady = false;
    if (transport_) transport_->ServerAbort(connectionId_);
}

void NetworkConnectionToClient::Disconnect() {
    if (!connected_ || disconnecting_) return;
    Flush();  // what was said before the disconnect still goes out
    disconnecting_ = true;
    isReady = false;
    if (transport_) transport_->ServerDisconnect(connectionId_);
}

NetworkConnectionToServer::NetworkConnectionToServer(std::string address, bool local, ClientSession* session)
    : NetworkConnection(TrafficSide::Client), session_(session) {
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToServer::CanSend() const {
    return connected_ && session_ && session_->transport();
}

bool NetworkConnectionToServer::SendPacket(std::span<const uint8_t> packet, int channel) {
    return session_->transport()->ClientSend(channel, packet);
}

void NetworkConnectionToServer::Disconnect() {
    if (session_) session_->Disconnect();
}

}  // namespace net
