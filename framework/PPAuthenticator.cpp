/*
 * Carries a login by plain user id through both ends: the client settles on an id and sends it,
 * the server answers with a code, and the client accepts or rejects itself by that code. The
 * server keeps the id in the connection's authenticationData. It reads gameEnd for each request,
 * so a change affects later requests only.
 */
#include "framework/PPAuthenticator.h"

#include "platform/engine/Log.h"
#include "platform/engine/RandomBytes.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Uuid.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace Framework {

void PPAuthenticator::OnAuthRequestMessage(net::NetworkConnectionToClient& conn, AuthRequestMessage& msg) {
    // A connection already waiting to be dropped gets no second answer.
    if (IsPendingDisconnect(conn)) return;
    if (gameEnd) {
        Refuse(conn, AuthResponseMessage{kCodeGameOver, std::string("Game Over")});
        return;
    }
    conn.authenticationData = msg.uid.value_or(std::string());
    ServerAccept(conn);
    conn.Send(AuthResponseMessage{kCodeSuccess, std::string("Success")});
    ServerAccept(conn);
    eng::Log::Info("server accept");
}

void PPAuthenticator::OnClientAuthenticate() {
    if (!playerId || playerId->empty()) {
        auto& settings = eng::Settings::Shared();
        std::optional<std::string> id = settings.TryGetString(kDeviceIdKey);
        if (!id) {
            try {
                id = eng::NewUuid();
            } catch (const eng::RandomSourceError& e) {
                // No id to present: a made-up one could be guessed, so this client does not log in.
                eng::Log::Error(std::string("PPAuthenticator: cannot make this device's id: ") + e.what());
                ClientReject();
                return;
            }
        }
        // Stored before the request goes out, so the next start finds the same id and does not
        // make another.
        settings.SetString(kDeviceIdKey, *id);
        playerId = *id;
    }
    net::NetworkClient::Send(AuthRequestMessage{playerId});
}

void PPAuthenticator::OnAuthResponseMessage(AuthResponseMessage& msg) {
    eng::Log::Info("recv auth response " + std::to_string(msg.code));
    if (msg.code == kCodeSuccess) {
        ClientAccept();
        return;
    }
    ClientReject();
    if (OnClientReject) OnClientReject();
}

}  // namespace Framework
