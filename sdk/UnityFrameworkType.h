// Framework type codes: the runtime a mini game is written for.
#pragma once

#include <cstdint>

namespace Kor::KorMGSDK {

struct UnityFrameworkType {
    static constexpr int32_t kTypeTolua = 1;      // Lua games
    static constexpr int32_t kTypeXlua = 2;       // served by no launcher
    static constexpr int32_t kTypeSlua = 3;       // served by no launcher
    static constexpr int32_t kTypeILRuntime = 4;  // hot-fix assembly games
};

}  // namespace Kor::KorMGSDK
