/*
 * Finds Lua scripts in a fixed order: the configured resource directory, the packaged resources,
 * then the asking state's search paths. ReadFile returns the first hit and warns when it hides a
 * different file in the search paths, while Candidates lists the places in the same order, so the
 * two must change together.
 */
#include "platform/lua/LuaResLoader.h"

#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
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
    // Searches the paths again just to compare locations; the script found first is returned
    // unchanged either way.
    auto shadowing = [&](std::optional<LuaScript> found, const char* place) {
        if (auto own = FindInSearchPaths(n, searchPaths); own && own->path != found->path)
            eng::Log::Warning("Lua script " + n + " is read from " + found->path + " (" + place +
                              ", looked at first), not from " + own->path);
        return found;
    };
    // An absolute name is tried as it stands and skips the shadowing check. An empty resource
    // directory leaves a relative name without a prefix.
    if (auto s = ReadPlainFile(IsAbsolute(n) || resDir.empty() ? n : resDir + "/" + n))
        return IsAbsolute(n) ? s : shadowing(std::move(s), "LuaConst.luaResDir");
    if (!IsAbsolute(n))
        if (auto s = ReadPlainFile(ResourcesDir() + "Lua/" + n))
            return shadowing(std::move(s), "the packaged resources");
    return FindInSearchPaths(n, searchPaths);
}

std::vector<std::string> LuaResLoader::Candidates(std::string_view name,
                                                  std::span<const std::string> searchPaths) const {
    std::string n = WithExtension(name);
    // An absolute name has one candidate, since no directory is put before it.
    if (IsAbsolute(n)) return {n};
    const std::string resDir = LuaConst::luaResDir();
    std::vector<std::string> out = {resDir.empty() ? n : resDir + "/" + n, ResourcesDir() + "Lua/" + n};
    std::vector<std::string> rest = LuaFileUtils::Candidates(name, searchPaths);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace luab
