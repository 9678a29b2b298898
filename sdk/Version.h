// Version constants of the SDK's hot-fix assembly, offered to games and tools.
#pragma once

namespace Kor::KorCPP {

struct Version {
    static constexpr const char* kVersion = "0.0.0.0";
    static constexpr const char* kVersionAlias = "v-0.0.0.0";
    static constexpr const char* kVersionFileName = "v0.0.0.0";
};

}  // namespace Kor::KorCPP
