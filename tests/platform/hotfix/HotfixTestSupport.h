// Shared set-up of the hot-fix tests: the compiled assemblies and a domain with both loaded.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotfix/AppDomain.h"

namespace hotfix::testing {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing test file " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const std::string kSdkDll = std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll";
inline const std::string kGameDll = std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixTests.dll";

struct Assemblies {
    std::vector<uint8_t> sdk, sdkSymbols, game, gameSymbols;
    static const Assemblies& Get() {
        static const Assemblies a{ReadFile(kSdkDll), ReadFile(kSdkDll + ".mdb"), ReadFile(kGameDll),
                                  ReadFile(kGameDll + ".mdb")};
        return a;
    }
};

// A domain with the SDK assembly and the test game loaded (with symbols).
inline std::unique_ptr<AppDomain> MakeLoadedDomain(bool symbols = true) {
    const Assemblies& a = Assemblies::Get();
    auto domain = std::make_unique<AppDomain>();
    domain->LoadAssembly(a.sdk, symbols ? &a.sdkSymbols : nullptr);
    domain->LoadAssembly(a.game, symbols ? &a.gameSymbols : nullptr);
    return domain;
}

}  // namespace hotfix::testing
