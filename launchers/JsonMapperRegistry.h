// The JSON object mapper offered to hot-fix code (Kor.KorCPP.JsonMapper), and its registration with a domain.
//
// RegisterILRuntimeCLRRedirection(domain) redirects the mapper's methods to their native implementation for
// that domain (internal calls on RapidJSON) and records the domain; the mapper refuses to work, with an
// InvalidOperationException, in a domain that was not registered. The record goes with the domain's disposal.
//
// The JSON written is compact, keys are the public instance field names in declaration order (base class
// first), floats in their shortest form; reading is iterative and bounded (depth 64). Main thread only.
#pragma once

#include <cstddef>

namespace hotfix {
class AppDomain;
}

namespace Kor::KorMGSDK {

class JsonMapperRegistry {
  public:
    static void RegisterILRuntimeCLRRedirection(hotfix::AppDomain& domain);
    static bool IsRegistered(const hotfix::AppDomain& domain);
    static size_t RegisteredDomainCount();
};

}  // namespace Kor::KorMGSDK
