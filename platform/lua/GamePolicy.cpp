#include "platform/lua/GamePolicy.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/engine/Log.h"
#include "platform/lua/LuaBind.h"
#include "platform/lua/LuaCore.h"
#include "platform/lua/LuaException.h"

namespace luab {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotAllowed = "not allowed for a contained game";

// "file:line" of the Lua code that called the refused function (its caller when a C function such as
// require did), or empty.
std::string Where(lua_State* L) {
    for (int level = 1; level <= 2; ++level) {
        luaL_where(L, level);
        std::string where = lua_tostring(L, -1);
        lua_pop(L, 1);
        while (!where.empty() && (where.back() == ' ' || where.back() == ':')) where.pop_back();
        if (!where.empty()) return where;
    }
    return {};
}

[[noreturn]] void Refuse(lua_State* L, const std::string& what, const std::string& error) {
    const std::string where = Where(L);
    eng::Log::Error("Lua game called " + what + (where.empty() ? "" : " at " + where) + ": refused (" +
                    kNotAllowed + ")");
    throw ScriptError(error);
}

// Upvalue 1: the name of what is refused.
int RefuseNamed(lua_State* L) {
    const std::string what = lua_tostring(L, lua_upvalueindex(1));
    Refuse(L, what, what + " is " + kNotAllowed);
}

// The real path of `path` when it lies inside `root` (both resolved through symbolic links; a missing tail
// is taken as written).
std::optional<fs::path> Inside(const fs::path& path, const std::string& root) {
    if (root.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    const fs::path base = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path rel = real.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return real;
}

// The resolved path a contained game may open, or a refusal naming what and where.
std::string ResolveGamePath(lua_State* L, const char* what, std::string_view text, bool write) {
    StateCore* core = StateCore::From(L);
    const GameFolders folders = core ? core->folders() : GameFolders{};
    fs::path path(text);
    if (path.is_relative() && !folders.read.empty()) path = fs::path(folders.read) / path;
    std::optional<fs::path> real = Inside(path, folders.write);
    if (!real && !write) real = Inside(path, folders.read);
    if (real) return real->string();
    const std::string call =
        std::string(what) + "(\"" + std::string(text) + "\"" + (write ? ", write" : "") + ")";
    Refuse(L, call,
           std::string(what) + ": " + std::string(text) + " is outside the game's " +
               (write ? "writable folder" : "folders") + " (" + kNotAllowed + ")");
}

enum PathUse : int { kOpen, kRead, kWrite, kLoadFile, kDoFile };

bool OpensForWrite(lua_State* L) {
    const char* mode = lua_isstring(L, 2) ? lua_tostring(L, 2) : "r";
    return std::string_view(mode).find_first_of("wa+") != std::string_view::npos;
}

// Upvalues: the original function, its name, its PathUse. Checks the path argument, then calls the original
// with the resolved path (loadfile and dofile: as text only).
int GuardPath(lua_State* L) {
    const char* what = lua_tostring(L, lua_upvalueindex(2));
    const auto use = static_cast<PathUse>(lua_tointeger(L, lua_upvalueindex(3)));
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t len = 0;
        const char* text = lua_tolstring(L, 1, &len);
        const bool write = use == kWrite || (use == kOpen && OpensForWrite(L));
        const std::string resolved = ResolveGamePath(L, what, std::string_view(text, len), write);
        lua_pushlstring(L, resolved.data(), resolved.size());
        lua_replace(L, 1);
    } else if (use == kLoadFile || use == kDoFile) {
        Refuse(L, std::string(what) + " without a file name",
               std::string(what) + " without a file name is " + kNotAllowed);
    }
    // No C++ object is alive past this point: the calls below may raise Lua errors.
    if (use == kLoadFile || use == kDoFile) {
        lua_settop(L, 1);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_pushliteral(L, "t");
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2)) {
            if (use == kLoadFile) return 2;
            return lua_error(L);
        }
        lua_pop(L, 1);
        if (use == kLoadFile) return 1;
        const int base = lua_gettop(L) - 1;
        lua_call(L, 0, LUA_MULTRET);
        return lua_gettop(L) - base;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// load and loadstring (upvalue 1: the original) with the chunk mode forced to text.
int LoadText(lua_State* L) {
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    return lua_gettop(L);
}

// debug.setmetatable (upvalue 1: the original) for tables only: the metatables of strings, numbers,
// functions and the host's userdata belong to the host.
int SetTableMetatable(lua_State* L) {
    if (!lua_istable(L, 1)) {
        const std::string what = std::string("debug.setmetatable on a ") + luaL_typename(L, 1);
        Refuse(L, what, what + " is " + kNotAllowed);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// t[field] = a refusal named `name`; the table is on top of the stack.
void SetRefusal(lua_State* L, const char* field, const char* name) {
    lua_pushstring(L, name);
    lua_pushcclosure(L, &Protect<&RefuseNamed>, 1);
    lua_setfield(L, -2, field);
}

// t[field] = guard(t[field]); the table is on top of the stack.
void Wrap(lua_State* L, const char* field, lua_CFunction guard, const char* name, int use) {
    lua_getfield(L, -1, field);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int ups = 1;
    if (name) {
        lua_pushstring(L, name);
        lua_pushinteger(L, use);
        ups = 3;
    }
    lua_pushcclosure(L, guard, ups);
    lua_setfield(L, -2, field);
}

}  // namespace

int ContainGame(lua_State* L) {
    lua_getglobal(L, "io");
    SetRefusal(L, "popen", "io.popen");
    SetRefusal(L, "tmpfile", "io.tmpfile");
    Wrap(L, "open", &Protect<&GuardPath>, "io.open", kOpen);
    Wrap(L, "lines", &Protect<&GuardPath>, "io.lines", kRead);
    Wrap(L, "input", &Protect<&GuardPath>, "io.input", kRead);
    Wrap(L, "output", &Protect<&GuardPath>, "io.output", kWrite);
    lua_pop(L, 1);

    lua_getglobal(L, "os");
    for (const char* f : {"execute", "remove", "rename", "tmpname"})
        SetRefusal(L, f, (std::string("os.") + f).c_str());
    lua_pop(L, 1);

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_getfield(L, -1, "loadfile");  // dofile goes through the original loadfile, in text mode
    lua_pushliteral(L, "dofile");
    lua_pushinteger(L, kDoFile);
    lua_pushcclosure(L, &Protect<&GuardPath>, 3);
    lua_setfield(L, -2, "dofile");
    Wrap(L, "loadfile", &Protect<&GuardPath>, "loadfile", kLoadFile);
    Wrap(L, "load", &LoadText, nullptr, 0);
    Wrap(L, "loadstring", &LoadText, nullptr, 0);
    lua_pop(L, 1);

    lua_getglobal(L, "package");
    SetRefusal(L, "loadlib", "package.loadlib");
    lua_getfield(L, -1, "loaded");
    for (const char* mod : {"ffi", "string.buffer"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, mod);
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "preload");
    SetRefusal(L, "ffi", "ffi");
    SetRefusal(L, "string.buffer", "string.buffer");
    lua_pop(L, 2);
    lua_pushnil(L);
    lua_setglobal(L, "ffi");

    lua_getglobal(L, "jit");
    if (lua_istable(L, -1)) SetRefusal(L, "on", "jit.on");
    lua_pop(L, 1);

    lua_getglobal(L, "debug");
    for (const char* f : {"sethook", "gethook", "setlocal", "setupvalue", "getupvalue", "upvaluejoin",
                          "getregistry", "setfenv", "debug"})
        SetRefusal(L, f, (std::string("debug.") + f).c_str());
    Wrap(L, "setmetatable", &Protect<&SetTableMetatable>, nullptr, 0);
    lua_pop(L, 1);
    return 0;
}

const char* ChunkMode(lua_State* L) {
    StateCore* core = StateCore::From(L);
    return core && core->contained() ? "t" : "bt";
}

}  // namespace luab
