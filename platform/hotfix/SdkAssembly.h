// The SDK's hot-fix assembly this runtime was built with, known by its digest so that an installed or moved
// runtime can tell it from another assembly without reading a file of the build machine.
#pragma once

#include <string_view>

namespace hotfix {

// SHA-256 of KORCPP.dll as built with this runtime (64 lower-case hex digits).
std::string_view SdkAssemblySha256();

}  // namespace hotfix
