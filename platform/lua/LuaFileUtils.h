// LuaFileUtils: the process-wide script loader of the Lua binding.
//
// Every script a state runs (LuaState::DoFile) or requires (`require "a.b"` looks for "a/b.lua") is found and
// read by the installed loader. The base loader reads plain files: the name itself when it is an absolute
// path, then each search path of the asking state in order. A search path is a folder ("dir" -> "dir/name")
// or a pattern with '?' ("dir/?.lua" -> "dir/" + the name without ".lua" + ".lua").
// Subclasses (LuaResLoader) add places looked at first. Only the main thread uses the loader.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace luab {

struct LuaScript {
    std::string path;   // the file that was read (used as the chunk name, so errors show "path:line:")
    std::string bytes;  // its content
};

class LuaFileUtils {
  public:
    virtual ~LuaFileUtils() = default;

    // Finds and reads a script. Names without ".lua" get it appended.
    virtual std::optional<LuaScript> ReadFile(std::string_view name,
                                              std::span<const std::string> searchPaths) const;
    // The files ReadFile looks at for the name, in its order (for "not found" messages).
    virtual std::vector<std::string> Candidates(std::string_view name,
                                                std::span<const std::string> searchPaths) const;
    // "looked in: a, b, c" for a name that was not found.
    std::string LookedIn(std::string_view name, std::span<const std::string> searchPaths) const;

    // The installed loader (a base loader until one is installed).
    static std::shared_ptr<LuaFileUtils> Instance();
    // Installs a loader for the whole process; nullptr restores the base loader.
    static void SetInstance(std::shared_ptr<LuaFileUtils> loader);

    // "a" -> "a.lua"; "a.lua" unchanged.
    static std::string WithExtension(std::string_view name);
    static bool IsAbsolute(std::string_view path);
    // Reads a regular file; nullopt when it does not exist or cannot be read.
    static std::optional<LuaScript> ReadPlainFile(const std::string& path);

  protected:
    // Looks in the search paths only; name already has its extension.
    std::optional<LuaScript> FindInSearchPaths(const std::string& name,
                                               std::span<const std::string> searchPaths) const;
    // The file a search path names for the name (name already has its extension).
    static std::string InSearchPath(const std::string& dir, const std::string& name);
};

}  // namespace luab
