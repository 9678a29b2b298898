// Version constants of the SDK.
#pragma once

namespace Kor::KorMGSDK {

struct KorMGSDKVersion {
    static constexpr const char* kVersion = "0.0.0.0";
    static constexpr const char* kVersionAlias = "v0.0.0.0-tolua";
    static constexpr const char* kVersionFileName = "v0.0.0.0";
};

}  // namespace Kor::KorMGSDK
