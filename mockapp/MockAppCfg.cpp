/*
 * Sets the endpoint addresses in two ways that differ in force: ApplyEnvironment overwrites
 * whatever a field holds, while UseLocalService fills only fields still empty. An override
 * therefore survives whichever of the two runs first. The settings are process-wide statics, and
 * the reset registered at the end empties them and the login code but leaves the trace id as it
 * is.
 */
#include "mockapp/MockAppCfg.h"

#include "platform/engine/Environment.h"
#include "platform/engine/Uuid.h"
#include "sdk/ProcessState.h"

namespace Kor::MockApp {

namespace {

void FromEnv(const char* name, std::string& target) {
    if (auto v = eng::EnvironmentValue(name)) target = *v;
}

}  // namespace

const std::string MockAppCfg::kKorSdkTraceId = eng::NewUuidHex();

void MockAppCfg::ApplyEnvironment() {
    FromEnv(kEnvGetCodeUrl, kGetCodeUrl);
    FromEnv(kEnvAppServerInfoUrl, kAppServerInfoUrl);
    FromEnv(kEnvGameLoginUrl, kGameLoginUrl);
    FromEnv(kEnvLoginDiscoverUrl, kGameLoginDiscoverUrl);
    FromEnv(kEnvStaticHost, kStaticContentHost);
    if (auto ca = eng::EnvironmentValue(kEnvCaFile)) kGetCodeCaFile = *ca;
}

void MockAppCfg::UseLocalService(const std::string& baseUrl) {
    if (kGetCodeUrl.empty()) kGetCodeUrl = baseUrl + kGetCodePath;
    if (kAppServerInfoUrl.empty()) kAppServerInfoUrl = baseUrl + kAppServerInfoPath;
    if (kGameLoginUrl.empty()) kGameLoginUrl = baseUrl;
    if (kGameLoginDiscoverUrl.empty()) kGameLoginDiscoverUrl = baseUrl + kGameLoginDiscoverPath;
    if (kStaticContentHost.empty()) kStaticContentHost = baseUrl;
}

std::string MockAppCfg::RobotPictureUrl(int index) {
    // Any index other than 1 gives the second picture.
    return kStaticContentHost + (index == 1 ? kRobotPicture1Path : kRobotPicture2Path);
}

namespace {

// A ProcessState scope clears the settings and the code.
[[maybe_unused]] const bool kResetRegistered =
    KorMGSDK::ProcessState::AddReset(KorMGSDK::ProcessState::kRankHost, [] {
        MockAppCfg::kGetCodeUrl.clear();
        MockAppCfg::kAppServerInfoUrl.clear();
        MockAppCfg::kGameLoginUrl.clear();
        MockAppCfg::kGameLoginDiscoverUrl.clear();
        MockAppCfg::kStaticContentHost.clear();
        MockAppCfg::kGetCodeCaFile.reset();
        MockAppCfg::kGetCodeCaPem.reset();
        MockAppCfg::kCode.clear();
    });

}  // namespace

}  // namespace Kor::MockApp
