/*
 * Gates both directions of the authentication exchange on Live, which is given the name of the
 * step; when it returns false the step does nothing. Start, stop and authenticate events go out by
 * name, through CallServer for the server instance and CallClient for the client instance. The
 * verdicts come back through the Set methods, which end in the inherited accept and reject calls.
 */
#include "adapters/NetworkAuthenticatorAdapter.h"

void NetworkAuthenticatorAdapter::SetServerAccept(net::NetworkConnectionToClient& conn) {
    if (Live("SetServerAccept")) ServerAccept(conn);
}

void NetworkAuthenticatorAdapter::SetServerReject(net::NetworkConnectionToClient& conn) {
    if (Live("SetServerReject")) ServerReject(conn);
}

void NetworkAuthenticatorAdapter::SetClientAccept() {
    if (Live("SetClientAccept")) ClientAccept();
}

void NetworkAuthenticatorAdapter::SetClientReject() {
    if (Live("SetClientReject")) ClientReject();
}

void NetworkAuthenticatorAdapter::OnStartServer() {
    if (Live("OnStartServer")) CallServer("OnStartServer");
}

void NetworkAuthenticatorAdapter::OnStopServer() {
    if (Live("OnStopServer")) CallServer("OnStopServer");
}

void NetworkAuthenticatorAdapter::OnStartClient() {
    if (Live("OnStartClient")) CallClient("OnStartClient");
}

void NetworkAuthenticatorAdapter::OnStopClient() {
    if (Live("OnStopClient")) CallClient("OnStopClient");
}

void NetworkAuthenticatorAdapter::OnClientAuthenticate() {
    if (Live("OnClientAuthenticate")) CallClient("OnClientAuthenticate");
}
