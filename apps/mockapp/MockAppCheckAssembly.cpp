#include "MockAppCheckAssembly.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/Runtime.h"

namespace mockapp {

int CheckAssembly(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        hotfix::Runtime::EnsureStarted();
        const std::vector<std::string> refused = hotfix::ContainedGameViolations(bytes);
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
