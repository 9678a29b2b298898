// mockapp --check-assembly FILE: the contained-game check of a C# game's assembly, as LoadGame runs it, for
// korgame build. Prints one "LoadGame refused: ..." line per refused use; the exit status is 0 when the
// assembly may run contained, 1 when it may not, 4 when it cannot be read.
#pragma once

#include <string>

namespace mockapp {

int CheckAssembly(const std::string& file);

}  // namespace mockapp
