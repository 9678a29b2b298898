#include "platform/lua/LuaCore.h"

#include "platform/lua/LuaException.h"

namespace luab {

namespace {
constexpr std::string_view kTracebackMark = "\nstack traceback:";
}

// Registry key under which a state keeps its StateCore (shared by all threads of the state).
char kStateCoreKey;

StateCore::~StateCore() {
    if (L_) lua_close(L_);
}

StateCore* StateCore::From(lua_State* L) {
    lua_pushlightuserdata(L, &kStateCoreKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return core;
}

void StateCore::ProtectedCall(int nargs, int nresults) {
    lua_State* L = L_;
    int fn = lua_gettop(L) - nargs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef_);
    lua_insert(L, fn);
    int rc = lua_pcall(L, nargs, nresults, fn);
    if (rc != 0) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        std::string text = s ? std::string(s, len) : std::string("(error object is not a string)");
        lua_pop(L, 1);
        lua_remove(L, fn);
        ThrowLuaError(std::move(text));
    }
    lua_remove(L, fn);
}

void StateCore::Dispose() {
    if (!alive_) return;
    alive_ = false;
    owner_ = nullptr;
    if (callDepth_ > 0)
        closePending_ = true;
    else
        Close();
}

void StateCore::Close() {
    closePending_ = false;
    if (!L_) return;
    lua_State* L = L_;
    lua_close(L);
    L_ = nullptr;
}

void ThrowLuaError(std::string text) {
    size_t at = text.find(kTracebackMark);
    if (at == std::string::npos) throw LuaException(std::move(text), "");
    throw LuaException(text.substr(0, at), text.substr(at + 1));
}

}  // namespace luab
