// Result texts and codes. The texts are sent byte for byte as written here (one blank after the comma, keys
// "retCode"/"retMsg"): hosts may compare them as text, so they are never produced by the JSON writer.
#pragma once

#include <cstdint>

namespace Kor::KorMGSDK {

struct RetCode {
    static constexpr const char* kSuccessJson = R"({"retCode":0, "retMsg":"success"})";
    static constexpr const char* kFailNotImplementJson = R"({"retCode":-1, "retMsg":"not implement"})";
    static constexpr const char* kFailInvalidParams = R"({"retCode":-1, "retMsg":"params invalid"})";
    static constexpr const char* kFailGameHasDestroyed = R"({"retCode":-1, "retMsg":"Game has destroyed"})";
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kFail = -1;
};

}  // namespace Kor::KorMGSDK
