// The host of examples/host-app (HostApp.cpp), exported by its shared library libkorhost.so.
#pragma once

#include <string>

// Runs the host on the Lua game in the folder game (an absolute path) for at most maxFrames frames. 0 when
// the game answered, 1 when it did not.
int RunHostApp(const std::string& game, long maxFrames);
