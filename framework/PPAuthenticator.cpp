#include "framework/PPAuthenticator.h"

#include <openssl/rand.h>

#include <array>
#include <random>

#include "platform/engine/Log.h"
#include "platform/engine/Settings.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace Framework {

std::string NewGuid() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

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
    auto shared = conn.shared_from_this();
    if (connectionsPendingDisconnect_.count(shared)) return;
    if (gameEnd) {
        connectionsPendingDisconnect_.insert(shared);
        conn.Send(AuthResponseMessage{kCodeGameOver, std::string("Game Over")});
        conn.SetAuthenticated(false);
        StartCoroutine(DelayedDisconnect(shared, 1.0));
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
        std::string id = settings.GetString(kDeviceIdKey, NewGuid());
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

eng::Routine PPAuthenticator::DelayedDisconnect(std::shared_ptr<net::NetworkConnectionToClient> conn,
                                                double waitTime) {
    co_await eng::WaitForSeconds{waitTime};
    ServerReject(*conn);
    co_await eng::NextFrame{};
    connectionsPendingDisconnect_.erase(conn);
}

}  // namespace Framework
