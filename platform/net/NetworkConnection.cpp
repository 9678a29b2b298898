#include "platform/net/NetworkConnection.h"

#include "platform/net/NetworkClient.h"

namespace net {

std::string NetworkConnection::Describe() const {
    return "connection " + std::to_string(connectionId_) + " (" + (address_.empty() ? "?" : address_) + ")";
}

NetworkConnectionToClient::NetworkConnectionToClient(int connectionId, std::string address, bool local,
                                                     Transport* transport)
    : transport_(transport) {
    connectionId_ = connectionId;
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToClient::SendBytes(std::span<const uint8_t> bytes, int channel) {
    if (!connected_ || disconnecting_ || !transport_) return false;
    return transport_->ServerSend(connectionId_, channel, bytes);
}

void NetworkConnectionToClient::Disconnect() {
    if (!connected_ || disconnecting_) return;
    disconnecting_ = true;
    isReady = false;
    if (transport_) transport_->ServerDisconnect(connectionId_);
}

NetworkConnectionToServer::NetworkConnectionToServer(std::string address, bool local, ClientSession* session)
    : session_(session) {
    address_ = std::move(address);
    isLocal_ = local;
}

bool NetworkConnectionToServer::SendBytes(std::span<const uint8_t> bytes, int channel) {
    if (!connected_ || !session_ || !session_->transport()) return false;
    return session_->transport()->ClientSend(channel, bytes);
}

void NetworkConnectionToServer::Disconnect() {
    if (session_) session_->Disconnect();
}

}  // namespace net
