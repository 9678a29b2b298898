/*
 * Passes the authenticator's engine and network events on to a server and a client instance. Awake
 * creates the two, so an event that comes earlier finds no target. A network event first asks Live
 * under its own name and is dropped when the answer is false. The four Set methods pass the same
 * gate in the other direction, from an instance into the package's accept and reject calls.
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

void NetworkAuthenticatorAdapter::Awake() {
    CreateInstancesByMode();
}

void NetworkAuthenticatorAdapter::Start() {
    Fire(startAction, "Start");
}

void NetworkAuthenticatorAdapter::Update() {
    Fire(updateAction, "Update");
}

void NetworkAuthenticatorAdapter::FixedUpdate() {
    Fire(fixedUpdateAction, "FixedUpdate");
}

void NetworkAuthenticatorAdapter::LateUpdate() {
    Fire(lateUpdateAction, "LateUpdate");
}

void NetworkAuthenticatorAdapter::OnDestroy() {
    if (onDestroyAction) {
        Fire(onDestroyAction, "OnDestroy");
        // Follows the callback, which can therefore still use both instances.
        ClearInstances();
    }
    // Last on both paths, so the callback runs before the adapter is marked destroyed.
    MarkAdapterDestroyed();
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
