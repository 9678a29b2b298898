// Configuration of the mock host: fixed identities and ids of the sample games, the endpoint addresses, and
// two process-wide values (the current login code and the trace id).
//
// Endpoint addresses are settings. Their defaults are empty until the embedded login-code service starts
// (UseLocalService fills every endpoint left unset with that service's base address); an environment variable
// (ApplyEnvironment) or a command-line option (set the field directly) overrides each. Paths are fixed: a
// setting holds scheme, host and port only ("https://127.0.0.1:8443"), and the accessors append the path.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/OptString.h"

namespace Kor::MockApp {

class MockAppCfg {
  public:
    static constexpr const char* kAppId = "6752425757128078355";
    static constexpr int64_t kMgId1 = 110000000000000;
    static constexpr int64_t kMgId2 = 220000000000000;
    static constexpr int64_t kMgId3 = 330000000000000;
    static constexpr int64_t kMgId4 = 1559030313895714818;
    static constexpr const char* kRoomId = "9009";
    static constexpr const char* kUserId = "3332221110";
    static constexpr const char* kBBundleId = "tech.kor.tov";
    static constexpr const char* kVersion = "0.0.0.1";
    static constexpr int32_t kPlatform = 2;
    static constexpr const char* kLanguage = "zh-CN";
    static constexpr int32_t kEnvType = 2;
    static constexpr const char* kKickedUID = "3332221110";
    static constexpr const char* kCurCaptainUID = "3332221110";
    static constexpr const char* kReportGameInfoExtras = "divtoss";
    static constexpr const char* kReportGameInfoKey = "333333333";

    // Fixed paths of the endpoints.
    static constexpr const char* kGetCodePath = "/login/v3";
    static constexpr const char* kAppServerInfoPath = "/v1/mg_server/app_server_info";
    static constexpr const char* kGameLoginDiscoverPath = "/v1/mg_client/login_discover";
    static constexpr const char* kRobotPicture1Path = "/game/common/robot/1.png";
    static constexpr const char* kRobotPicture2Path = "/game/common/robot/2.png";

    // Environment variables that override the settings.
    static constexpr const char* kEnvGetCodeUrl = "KOR_MOCKAPP_GET_CODE_URL";
    static constexpr const char* kEnvAppServerInfoUrl = "KOR_MOCKAPP_APP_SERVER_INFO_URL";
    static constexpr const char* kEnvGameLoginUrl = "KOR_MOCKAPP_GAME_LOGIN_URL";
    static constexpr const char* kEnvLoginDiscoverUrl = "KOR_MOCKAPP_LOGIN_DISCOVER_URL";
    static constexpr const char* kEnvStaticHost = "KOR_MOCKAPP_STATIC_HOST";
    static constexpr const char* kEnvCaFile = "KOR_MOCKAPP_CA_FILE";

    // The login-code endpoint, full URL with its path "/login/v3" (as given when overridden).
    static inline std::string kGetCodeUrl;
    // The app-server-info endpoint, full URL with its path.
    static inline std::string kAppServerInfoUrl;
    // The game login endpoint: scheme and host (and port) only.
    static inline std::string kGameLoginUrl;
    // The login-discover endpoint, full URL with its path.
    static inline std::string kGameLoginDiscoverUrl;
    // Scheme and host of the static content (robot pictures).
    static inline std::string kStaticContentHost;

    // Certificate authorities trusted, besides the system's, for the login-code request: a PEM file and/or
    // PEM text (the embedded service's authority of this run).
    static inline eng::OptString kGetCodeCaFile;
    static inline eng::OptString kGetCodeCaPem;

    // The current login code: empty until a fetch succeeded.
    static inline std::string kCode;
    // 32 lower-case hexadecimal digits, made once per process.
    static const std::string kKorSdkTraceId;

    // Reads the environment variables above into the settings they name (a set, non-empty variable wins over
    // the current value).
    static void ApplyEnvironment();
    // Fills every endpoint setting that is still empty from the base address ("https://127.0.0.1:PORT") of
    // the embedded service.
    static void UseLocalService(const std::string& baseUrl);
    // URL of robot picture 1 or 2 on the static content host.
    static std::string RobotPictureUrl(int index);
};

}  // namespace Kor::MockApp
