#include "mockapp/MockAppCfg.h"

#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "platform/engine/Environment.h"
#include "sdk/ProcessState.h"

namespace Kor::MockApp {

namespace {

std::array<unsigned char, 16> RandomUuidBytes() {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        // The system's generator is unavailable: fall back to the standard library's device.
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
    return b;
}

std::string Hex(const std::array<unsigned char, 16>& b, bool hyphens) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0x0F]);
    }
    return out;
}

void FromEnv(const char* name, std::string& target) {
    if (auto v = eng::EnvironmentValue(name)) target = *v;
}

}  // namespace

std::string NewUuid() {
    return Hex(RandomUuidBytes(), true);
}
std::string NewUuidHex() {
    return Hex(RandomUuidBytes(), false);
}

const std::string MockAppCfg::kKorSdkTraceId = NewUuidHex();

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
