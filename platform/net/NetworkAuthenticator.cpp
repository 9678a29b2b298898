/*
 * Turns an authenticator's verdict into connection state, then into a callback. Accepting sets the
 * flag first, so the callback already sees an authenticated connection, and does nothing once the
 * connection has ended.
 */
#include "platform/net/NetworkAuthenticator.h"

#include "platform/engine/Log.h"
#include "platform/net/NetworkClient.h"

namespace net {

void NetworkAuthenticator::ServerAccept(NetworkConnectionToClient& conn) {
    if (!conn.isConnected() || conn.isDisconnecting()) return;
    conn.SetAuthenticated(true);
    if (onServerAuthenticated) onServerAuthenticated(conn);
}

void NetworkAuthenticator::ServerReject(NetworkConnectionToClient& conn) {
    conn.SetAuthenticated(false);
    conn.Disconnect();
}

void NetworkAuthenticator::ClientAccept() {
    auto* conn = NetworkClient::connection();
    if (!conn || !NetworkClient::active()) return;
    conn->SetAuthenticated(true);
    if (onClientAuthenticated) onClientAuthenticated();
}

void NetworkAuthenticator::ClientReject() {
    if (auto* conn = NetworkClient::connection()) conn->SetAuthenticated(false);
    // A set callback takes the place of the disconnect here, so ending the client is then up to
    // it.
    if (onClientRejected)
        onClientRejected();
    else
        NetworkClient::Disconnect();
}

}  // namespace net
