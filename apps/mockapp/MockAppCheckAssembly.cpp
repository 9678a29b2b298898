#include "MockAppCheckAssembly.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/Runtime.h"

namespace mockapp {

namespace {

std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The verifier's part of the check, in a domain of its own holding the host's SDK assembly (the one a
// contained game must bring) and the game's.
std::vector<std::string> UnverifiableCode(const std::vector<uint8_t>& bytes) {
    hotfix::AppDomain domain;
    domain.LoadAssembly(ReadBytes(KOR_HOTFIX_SDK_ASSEMBLY));
    return hotfix::UnverifiableCode(domain, domain.LoadAssembly(bytes));
}

}  // namespace

int CheckAssembly(const std::string& file) {
    try {
        const std::vector<uint8_t> bytes = ReadBytes(file);
        hotfix::Runtime::EnsureStarted();
        std::vector<std::string> refused = hotfix::ContainedGameViolations(bytes);
        if (refused.empty()) refused = UnverifiableCode(bytes);
        for (const std::string& use : refused)
            std::printf("LoadGame refused: main.dll %s (not allowed for a contained game): %s\n", use.c_str(),
                        file.c_str());
        return refused.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mockapp: cannot check %s: %s\n", file.c_str(), e.what());
        return 4;
    }
}

}  // namespace mockapp
