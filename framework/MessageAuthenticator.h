// MessageAuthenticator: an authenticator that speaks one request message (client to server) and one response
// message (server to client), both on the reliable channel and accepted before the connection is
// authenticated.
//
// Derived (CRTP) declares the nested message types AuthRequestMessage and AuthResponseMessage and handles
// them in OnAuthRequestMessage(conn, msg) and OnAuthResponseMessage(msg) (befriending this base if they are
// private); this base installs the handlers when a half starts and removes them when it stops. A handler that
// outlives its authenticator does nothing. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/RefusingAuthenticator.h"
#include "platform/engine/Handle.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace Framework {

// The body of both authenticators' responses: a code and a text.
struct AuthResponseBody {
    uint8_t code = 0;
    std::optional<std::string> message;
    template <class S>
    void Serialize(S& s) {
        s.Value(code);
        s.Value(message);
    }
};

template <class Derived>
class MessageAuthenticator : public RefusingAuthenticator {
  public:
    void OnStartServer() override {
        using Request = typename Derived::AuthRequestMessage;
        eng::Handle<Derived> self(static_cast<Derived*>(this));
        net::NetworkServer::RegisterHandler<Request>(
            [self](net::NetworkConnectionToClient& conn, Request& msg) {
                if (auto* a = self.Get()) a->OnAuthRequestMessage(conn, msg);
            },
            false);
    }
    void OnStopServer() override {
        net::NetworkServer::UnregisterHandler<typename Derived::AuthRequestMessage>();
    }

    void OnStartClient() override {
        using Response = typename Derived::AuthResponseMessage;
        eng::Handle<Derived> self(static_cast<Derived*>(this));
        net::NetworkClient::RegisterHandler<Response>(
            [self](Response& msg) {
                if (auto* a = self.Get()) a->OnAuthResponseMessage(msg);
            },
            false);
    }
    void OnStopClient() override {
        net::NetworkClient::UnregisterHandler<typename Derived::AuthResponseMessage>();
    }
};

}  // namespace Framework
