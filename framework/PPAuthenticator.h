// PPAuthenticator: the plain user-id authenticator, for trusted local play.
//
// The client presents a user id: `playerId`, or this device's persistent id (the setting
// "deviceUniqueIdentifier", created once as a random GUID). The server admits every id until game code sets
// `gameEnd`, after which it refuses newcomers with (200, "Game Over") and drops them one second later (engine
// time), so that the answer reaches them first. Any id is believed: use TokenNetworkAuthenticator on any
// network that is not trusted.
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

#include "framework/RefusingAuthenticator.h"

namespace Framework {

class PPAuthenticator : public RefusingAuthenticator {
  public:
    struct AuthRequestMessage {
        static constexpr std::string_view kTypeName = "Framework.PPAuthenticator.AuthRequestMessage";
        std::optional<std::string> uid;
        template <class S>
        void Serialize(S& s) {
            s.Value(uid);
        }
    };
    struct AuthResponseMessage {
        static constexpr std::string_view kTypeName = "Framework.PPAuthenticator.AuthResponseMessage";
        uint8_t code = 0;
        std::optional<std::string> message;
        template <class S>
        void Serialize(S& s) {
            s.Value(code);
            s.Value(message);
        }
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

    void OnStartServer() override;
    void OnStopServer() override;
    void OnStartClient() override;
    void OnStopClient() override;
    void OnClientAuthenticate() override;

  private:
    void OnAuthRequestMessage(net::NetworkConnectionToClient& conn, AuthRequestMessage& msg);
    void OnAuthResponseMessage(AuthResponseMessage& msg);
};

}  // namespace Framework
