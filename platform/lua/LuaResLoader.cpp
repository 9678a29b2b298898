#include "platform/lua/LuaResLoader.h"

#include "platform/engine/Application.h"
#include "platform/lua/LuaConst.h"

namespace luab {

std::string LuaResLoader::ResourcesDir() {
    return eng::Application::dataPath() + "/Resources/";
}

std::shared_ptr<LuaResLoader> LuaResLoader::Install() {
    auto loader = std::make_shared<LuaResLoader>();
    LuaFileUtils::SetInstance(loader);
    return loader;
}

std::optional<LuaScript> LuaResLoader::ReadFile(std::string_view name,
                                                std::span<const std::string> searchPaths) const {
    if (name.empty()) return std::nullopt;
    std::string n = WithExtension(name);
    const std::string resDir = LuaConst::luaResDir();
    if (auto s = ReadPlainFile(IsAbsolute(n) || resDir.empty() ? n : resDir + "/" + n)) return s;
    if (!IsAbsolute(n))
        if (auto s = ReadPlainFile(ResourcesDir() + "Lua/" + n)) return s;
    return FindInSearchPaths(n, searchPaths);
}

}  // namespace luab
