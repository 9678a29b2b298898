// LuaResLoader: the loader of the game launcher. Resolves a script name (".lua" appended when missing) in
// this order:
//   1. LuaConst::luaResDir() + "/" + name (the name alone when it is an absolute path), if the file exists;
//   2. the engine's packaged resource "Lua/" + name: the file eng::Application::dataPath() +
//      "/Resources/Lua/" + name;
//   3. the asking state's search paths (the game directory among them).
// So a script of the same name in the first two places takes precedence over the game directory's.
#pragma once

#include <memory>

#include "platform/lua/LuaFileUtils.h"

namespace luab {

class LuaResLoader : public LuaFileUtils {
  public:
    // A script found in the first two places while the search paths hold one of the same name too (the
    // game's own main.lua under a user-level luaResDir one) is read as the order says, with a warning
    // naming both files.
    std::optional<LuaScript> ReadFile(std::string_view name,
                                      std::span<const std::string> searchPaths) const override;
    std::vector<std::string> Candidates(std::string_view name,
                                        std::span<const std::string> searchPaths) const override;

    // Makes a new resource loader the process-wide loader and returns it.
    static std::shared_ptr<LuaResLoader> Install();

    // Folder of the packaged resources: dataPath() + "/Resources/".
    static std::string ResourcesDir();
};

}  // namespace luab
