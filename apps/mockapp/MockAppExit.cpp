#include "MockAppExit.h"

#include <cstdio>
#include <cstdlib>

namespace mockapp {

void Exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // What is left once the scene is gone (the SDK's process-wide state, runtimes, threads) goes with the
    // process.
    std::_Exit(code);
}

}  // namespace mockapp
