// A host application of one's own on the installed KorRuntime package: it runs the host of HostApp.cpp (a
// shared library holding the runtime) on the Lua game whose folder is the first argument.
//
//   host_app GAME_DIR [MAX_FRAMES]
//
// Exit status: 0 the game answered, 1 it did not within MAX_FRAMES frames (default 600), 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostApp.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: host_app GAME_DIR [MAX_FRAMES]\n");
        return 2;
    }
    const std::string game = std::filesystem::absolute(argv[1]).lexically_normal().string();
    const long maxFrames = argc > 2 ? std::atol(argv[2]) : 600;
    if (!std::filesystem::is_regular_file(std::filesystem::path(game) / "main.lua") || maxFrames <= 0) {
        std::fprintf(stderr, "host_app: %s holds no main.lua (or MAX_FRAMES is not a positive number)\n",
                     game.c_str());
        return 2;
    }

    return RunHostApp(game, maxFrames);
}
