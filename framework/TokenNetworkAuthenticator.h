// TokenNetworkAuthenticator: admits a client whose token is the game server's keyed hash of its user id.
//
// The client presents the process-wide `uid` and `token` (handed out by the game's back end). The server
// recomputes token = lowercase hex of HMAC-SHA256(key = supplier_secret, data = mg_id + round_id + app_id +
// uid) and admits only an exact match, compared in constant time. A refused connection gets (1, "Auth
// Failed"), loses its authenticated flag and is dropped one second later (engine time); requests from it
// meanwhile get no answer. One connection per user id: a second login of the same uid disconnects the first.
//
// The six settings are process-wide and set by game code; the secret may also come from the environment
// (LoadSupplierSecretFromEnvironment). No value is built in. The secret and tokens never go into a log line,
// an error text or a message other than the client's own request; both are registered with the log's
// secret masking (platform/engine/Redact.h) when they are used, as a second guard.
//
// Messages (reliable channel): request {uid: text, token: text}; response {code: u8, message: text};
// 0 "Success", 1 "Auth Failed". Main thread only, like the maps and settings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/MessageAuthenticator.h"

class TokenNetworkAuthenticator : public Framework::MessageAuthenticator<TokenNetworkAuthenticator> {
  public:
    struct AuthRequestMessage {
        static constexpr std::string_view kTypeName = "TokenNetworkAuthenticator.AuthRequestMessage";
        std::optional<std::string> uid;
        std::optional<std::string> token;
        template <class S>
        void Serialize(S& s) {
            s.Value(uid);
            s.Value(token);
        }
    };
    struct AuthResponseMessage : Framework::AuthResponseBody {
        static constexpr std::string_view kTypeName = "TokenNetworkAuthenticator.AuthResponseMessage";
    };

    static constexpr uint8_t kCodeSuccess = 0;
    static constexpr uint8_t kCodeAuthFailed = 1;
    static constexpr const char* kSecretEnvironmentVariable = "KOR_SUPPLIER_SECRET";

    // Process-wide settings, set by game code.
    static std::string uid;              // client: the user id to present
    static std::string token;            // client: the token to present
    static std::string mg_id;            // server: mini-game id
    static std::string app_id;           // server: application id
    static std::string supplier_secret;  // server: the key; never logged, never sent
    static std::string round_id;         // server: the game round

    // Server: the accepted connection of each uid, and the reverse. Changed only by a successful login;
    // connections that close stay in them (the entries keep the closed connection objects).
    static std::map<std::string, std::shared_ptr<net::NetworkConnectionToClient>> onlineConnections;
    static std::map<std::shared_ptr<net::NetworkConnectionToClient>, std::string> onlineConnectionsId;

    // Sets supplier_secret from the environment variable; false (and the secret untouched) when it is unset
    // or empty.
    static bool LoadSupplierSecretFromEnvironment(const char* variable = kSecretEnvironmentVariable);

    // True when every setting and both credentials are present and token is the expected hash.
    static bool CheckAuth(const std::string& user, const std::string& presented);
    // HMAC-SHA256 of plaintext's bytes keyed with salt's bytes, as 64 lowercase hex digits.
    static std::string CalcHMACSHA256Hash(std::string_view plaintext, std::string_view salt);

    void OnClientAuthenticate() override;

  private:
    friend class Framework::MessageAuthenticator<TokenNetworkAuthenticator>;
    void OnAuthRequestMessage(net::NetworkConnectionToClient& conn, AuthRequestMessage& msg);
    void OnAuthResponseMessage(AuthResponseMessage& msg);
};
