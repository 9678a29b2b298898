/*
 * Turns a script name into file paths and reads the first one that works. ReadFile appends ".lua",
 * then either reads an absolute path directly or tries the search paths in order. Candidates
 * builds its list from the same helpers, so for a non-empty name the "looked in" message matches
 * the real lookup as long as the two change together. The installed loader is one shared pointer
 * for the process.
 */
#include "platform/lua/LuaFileUtils.h"

#include <sys/stat.h>
#include <fstream>
#include <sstream>

namespace luab {

namespace {
// Built on first use, so even a caller during static initialization gets a base loader.
std::shared_ptr<LuaFileUtils>& Installed() {
    static std::shared_ptr<LuaFileUtils> loader = std::make_shared<LuaFileUtils>();
    return loader;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

// Returns a copy of the pointer, so a loader in use survives a SetInstance call made meanwhile.
std::shared_ptr<LuaFileUtils> LuaFileUtils::Instance() {
    return Installed();
}

void LuaFileUtils::SetInstance(std::shared_ptr<LuaFileUtils> loader) {
    Installed() = loader ? std::move(loader) : std::make_shared<LuaFileUtils>();
}

std::string LuaFileUtils::WithExtension(std::string_view name) {
    std::string n(name);
    if (!EndsWith(n, ".lua")) n += ".lua";
    return n;
}

bool LuaFileUtils::IsAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::optional<LuaScript> LuaFileUtils::ReadPlainFile(const std::string& path) {
    struct stat st;
    // Opening a folder as a stream can succeed on Linux, so the file type is checked first.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Tests the input, not bytes: inserting an empty file sets failbit on the output stream, yet
    // an empty script is a valid result.
    if (in.bad()) return std::nullopt;
    return LuaScript{path, std::move(bytes).str()};
}

std::string LuaFileUtils::InSearchPath(const std::string& dir, const std::string& name) {
    if (dir.find('?') == std::string::npos) return dir + "/" + name;
    // Cuts four characters unchecked, so name must already end in ".lua". With dir "mods/?/?.lua",
    // "a/b.lua" gives "mods/a/b/a/b.lua".
    std::string stem = name.substr(0, name.size() - 4);  // without ".lua"
    std::string pattern = dir;
    // The search resumes behind the inserted stem, so a '?' in the name itself is not replaced
    // again.
    for (size_t at = pattern.find('?'); at != std::string::npos; at = pattern.find('?', at + stem.size()))
        pattern.replace(at, 1, stem);
    return pattern;
}

std::optional<LuaScript> LuaFileUtils::FindInSearchPaths(const std::string& name,
                                                         std::span<const std::string> searchPaths) const {
    for (const std::string& dir : searchPaths)
        if (auto s = ReadPlainFile(InSearchPath(dir, name))) return s;
    return std::nullopt;
}

std::vector<std::string> LuaFileUtils::Candidates(std::string_view name,
                                                  std::span<const std::string> searchPaths) const {
    std::string n = WithExtension(name);
    if (IsAbsolute(n)) return {n};
    std::vector<std::string> out;
    for (const std::string& dir : searchPaths) out.push_back(InSearchPath(dir, n));
    return out;
}

std::string LuaFileUtils::LookedIn(std::string_view name, std::span<const std::string> searchPaths) const {
    std::vector<std::string> places = Candidates(name, searchPaths);
    if (places.empty()) return "looked nowhere: no search path is set";
    std::string out = "looked in: ";
    for (size_t i = 0; i < places.size(); ++i) out += (i ? ", " : "") + places[i];
    return out;
}

std::optional<LuaScript> LuaFileUtils::ReadFile(std::string_view name,
                                                std::span<const std::string> searchPaths) const {
    // An empty name would otherwise become ".lua" and be searched for.
    if (name.empty()) return std::nullopt;
    std::string n = WithExtension(name);
    if (IsAbsolute(n)) return ReadPlainFile(n);
    return FindInSearchPaths(n, searchPaths);
}

}  // namespace luab
