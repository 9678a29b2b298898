#include "framework/PPAuthenticator.h"

#include "platform/engine/Log.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Uuid.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace Framework {

void PPAuthenticator::OnStartServer() {
    eng::Handle<PPAuthenticator> self(this);
    net::NetworkServer::RegisterHandler<AuthRequestMessage>(
        [self](net::NetworkConnectionToClient& conn, AuthRequestMessage& msg) {
            if (auto* a = self.Get()) a->OnAuthRequestMessage(conn, msg);
        },
        false);
}

void PPAuthenticator::OnStopServer() {
    net::NetworkServer::UnregisterHandler<AuthRequestMessage>();
}

void PPAuthenticator::OnStartClient() {
    eng::Handle<PPAuthenticator> self(this);
    net::NetworkClient::RegisterHandler<AuthResponseMessage>(
        [self](AuthResponseMessage& msg) {
            if (auto* a = self.Get()) a->OnAuthResponseMessage(msg);
        },
        false);
}

void PPAuthenticator::OnStopClient() {
    net::NetworkClient::UnregisterHandler<AuthResponseMessage>();
}

void PPAuthenticator::OnAuthRequestMessage(net::NetworkConnectionToClient& conn, AuthRequestMessage& msg) {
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
        std::string id = settings.GetString(kDeviceIdKey, eng::NewUuid());
        settings.SetString(kDeviceIdKey, id);
        playerId = id;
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
