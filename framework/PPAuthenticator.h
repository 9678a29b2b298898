// PPAuthenticator: the plain user-id authenticator, for trusted local play.
//
// The client presents a user id: `playerId`, or this device's persistent id (the setting
// "deviceUniqueIdentifier", created once as a random GUID; when the system's random source fails, the client
// logs an error and gives up, ClientReject, rather than present a weaker id). The server admits every id
// until game code sets `gameEnd`, after which it refuses newcomers with (200, "Game Over") and drops them one
// second later (engine time), so that the answer reaches them first. Any id is believed: use
// TokenNetworkAuthenticator on any network that is not trusted.
//
// Messages (reliable channel): request {uid: text}; response {code: u8, message: text}; 100 "Success",
// 200 "Game Over". Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/MessageAuthenticator.h"

namespace Framework {

class PPAuthenticator : public MessageAuthenticator<PPAuthenticator> {
  public:
    struct AuthRequestMessage {
        static constexpr std::string_view kTypeName = "Framework.PPAuthenticator.AuthRequestMessage";
        std::optional<std::string> uid;
        template <class S>
        void Serialize(S& s) {
            s.Value(uid);
        }
    };
    struct AuthResponseMessage : AuthResponseBody {
        static constexpr std::string_view kTypeName = "Framework.PPAuthenticator.AuthResponseMessage";
    };

    static constexpr uint8_t kCodeSuccess = 100;
    static constexpr uint8_t kCodeGameOver = 200;
    static constexpr std::string_view kDeviceIdKey = "deviceUniqueIdentifier";

    // Client: the user id to present; filled from the device id when empty.
    std::optional<std::string> playerId;
    // Server: refuse every further request.
    bool gameEnd = false;
    // Client: called after a refusal.
    std::function<void()> OnClientReject;

    void OnClientAuthenticate() override;

  private:
    friend class MessageAuthenticator<PPAuthenticator>;
    void OnAuthRequestMessage(net::NetworkConnectionToClient& conn, AuthRequestMessage& msg);
    void OnAuthResponseMessage(AuthResponseMessage& msg);
};

}  // namespace Framework
