/*
 * Outgoing messages gather in one batch per channel, each behind its length, and a batch goes to
 * the transport as one packet on a flush or when it reaches its limit. Broadcast messages wait as
 * index runs into a shared buffer and are copied into the reliable batch only when a message of
 * the connection's own follows or the connection flushes, which keeps the order. Both ends share
 * this queueing and differ in when they can send and how they hand over a packet or end the
 * connection.
 */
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
    // Kept because the log line names the old state after state_ has moved on.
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

// When the answer already matches, nothing moves: accepting a ready connection leaves it ready,
// and taking acceptance back from one still connecting returns true.
bool NetworkConnection::SetAuthenticated(bool authenticated) {
    if (authenticated == isAuthenticated()) return true;
    return SetState(authenticated ? ConnectionState::Authenticated : ConnectionState::Authenticating);
}

bool NetworkConnection::SendBytes(std::span<const uint8_t> bytes, int channel) {
    if (!CanSend()) return false;
    // Shared messages queued earlier must enter the batch first. Passing false makes them join it,
    // since this message may share their packet.
    if (!sharedQueue_.empty()) AppendShared(false);
    // The id is the first two bytes, low byte first: 0x34 0x12 reads as 0x1234.
    if (bytes.size() >= 2 && (bytes[0] | (bytes[1] << 8)) == Messages::Id<SceneMessage>()) ++scenesSent_;
    const int c = channel == Channels::Reliable ? 0 : 1;
    // Messages are counted when queued, packets only once the transport takes them.
    traffic_->traffic.sent.CountMessage(bytes, channel);
    Append(bytes, c);
    return true;
}

void NetworkConnection::Append(std::span<const uint8_t> bytes, int c) {
    const size_t limit = c == 0 ? kReliableBatchBytes : kUnreliableBatchBytes;
    NetworkWriter& batch = batch_[c];
    // The 5 leaves room for the length prefix. With 1000 bytes in the unreliable batch, a 195-byte
    // message still fits (1200), while 196 sends the batch first.
    if (batch.Position() > 0 && batch.Position() + bytes.size() + 5 > limit) SendBatches();
    batch.WriteVarUInt32(static_cast<uint32_t>(bytes.size()));
    batch.WriteBytes(bytes);
    if (batch.Position() >= limit) SendBatches();
}

void NetworkConnection::AppendShared(bool flushing) {
    // Indices hold only for the round they were queued in; if the buffer has moved on, the queue
    // is discarded below.
    if (CanSend() && shared_ && shared_->round() == sharedRound_) {
        const SharedMessages& m = *shared_;
        NetworkWriter& batch = batch_[0];
        DirectionTraffic& sent = traffic_->traffic.sent;
        // Counted by runs of one type: a broadcast queues many messages of the same type in a row.
        uint16_t typeId = 0;
        uint64_t typeCount = 0, typeBytes = 0;
        // Totals are reported when the type changes, so A A B gives one call for two A here and
        // one for B after the loop.
        auto note = [&](uint16_t id, uint64_t count, uint64_t bytes) {
            if (id == Messages::Id<SceneMessage>()) scenesSent_ += static_cast<uint32_t>(count);
            if (typeCount > 0 && id != typeId) {
                sent.CountMessages(typeId, Channels::Reliable, typeCount, typeBytes);
                typeCount = typeBytes = 0;
            }
            typeId = id;
            typeCount += count;
            typeBytes += bytes;
        };
        // The batch splits where SendBytes would split it; between splits, consecutive messages are copied
        // in one piece. `end` is where the batch ends with the messages taken but not copied yet.
        size_t end = batch.Position();
        uint32_t copyFirst = 0, copyCount = 0;
        auto copy = [&] {
            if (copyCount > 0) batch.WriteBytes(m.Framed(copyFirst, copyCount));
            copyCount = 0;
        };
        for (const SharedRun& run : sharedQueue_) {
            // A run of one type that fits in the batch as it is: no split inside, nothing to look at singly.
            const size_t runBytes = m.Framed(run.first, run.count).size();
            // runBytes already includes the prefixes, so this is at least as strict as the test
            // for single messages. With end at 60000, a run of 5531 bytes fits exactly (65536);
            // 5532 goes through the loop.
            if (end + runBytes + 5 <= kReliableBatchBytes && m.OneType(run.first, run.count)) {
                note(m.Id(run.first), run.count, m.MessageBytes(run.first, run.count));
                if (flushing && end == 0 && sharedQueue_.size() == 1) {
                    // The packet holds nothing else: it leaves straight from the shared bytes.
                    if (SendPacket(m.Framed(run.first, run.count), Channels::Reliable))
                        sent.CountPacket(runBytes);
                    continue;
                }
                // Single messages taken earlier go in first, or the run would overtake them.
                copy();
                batch.WriteBytes(m.Framed(run.first, run.count));
                end += runBytes;
                continue;
            }
            for (uint32_t i = run.first; i < run.first + run.count; ++i) {
                const uint32_t size = m.MessageSize(i);
                note(m.Id(i), 1, size);
                if (end > 0 && end + size + 5 > kReliableBatchBytes) {
                    // SendBatches sees only copied bytes, so pending messages must be written
                    // before it empties the batch.
                    copy();
                    SendBatches();
                    end = 0;
                }
                // Indices 4, 5, 6 become one write; a following 9 writes them out and starts a new
                // piece.
                if (copyCount > 0 && copyFirst + copyCount == i) {
                    ++copyCount;
                } else {
                    copy();
                    copyFirst = i;
                    copyCount = 1;
                }
                end += m.FramedSize(i);
                if (end >= kReliableBatchBytes) {
                    copy();
                    SendBatches();
                    end = 0;
                }
            }
        }
        copy();
        if (typeCount > 0) sent.CountMessages(typeId, Channels::Reliable, typeCount, typeBytes);
    }
    sharedQueue_.clear();  // keeps its capacity for the next round
}

void NetworkConnection::Flush() {
    if (!sharedQueue_.empty()) AppendShared(true);
    SendBatches();
}

void NetworkConnection::SendBatches() {
    for (int c = 0; c < 2; ++c) {
        if (batch_[c].Position() == 0) continue;
        // A batch is emptied even when it could not be sent: its messages are lost, not retried.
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
    : NetworkConnection(TrafficSide::Server, ConnectionState::Authenticating), transport_(transport) {
    connectionId_ = connectionId;
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToClient::SendPacket(std::span<const uint8_t> packet, int channel) {
    return transport_->ServerSend(connectionId_, channel, packet);
}

// Does nothing on a connection already ending, so repeated calls are harmless.
void NetworkConnectionToClient::Abort() {
    if (!isLive()) return;
    DropQueued();
    SetState(ConnectionState::Disconnecting);
    if (transport_) transport_->ServerAbort(connectionId_);
}

void NetworkConnectionToClient::Disconnect() {
    if (!isLive()) return;
    Flush();  // what was said before the disconnect still goes out
    // Must follow the flush: once disconnecting, CanSend() is false and the batches would be
    // emptied unsent.
    SetState(ConnectionState::Disconnecting);
    if (transport_) transport_->ServerDisconnect(connectionId_);
}

NetworkConnectionToServer::NetworkConnectionToServer(std::string address, bool local, ClientSession* session)
    : NetworkConnection(TrafficSide::Client, ConnectionState::Connecting), session_(session) {
    address_ = std::move(address);
    isLocal_ = local;
}

// True while still connecting or disconnecting too, unlike the server's side, which stops at
// disconnecting.
bool NetworkConnectionToServer::CanSend() const {
    return isConnected() && session_ && session_->transport();
}

bool NetworkConnectionToServer::SendPacket(std::span<const uint8_t> packet, int channel) {
    return session_->transport()->ClientSend(channel, packet);
}

// Goes through the session, which also unhooks itself from the frame loop.
void NetworkConnectionToServer::Disconnect() {
    if (session_) session_->Disconnect();
}

}  // namespace net
