/*
 * Fills one Lua state with the linked native libraries ahead of Start().
 */
#include "platform/lua/NativeLibs.h"

#include "platform/lua/LuaState.h"

namespace luab {

void OpenNativeLibs(LuaState& state) {
    state.OpenLibs(luaopen_pb);
    state.OpenLibs(luaopen_lpeg);
    state.OpenLibs(luaopen_bit);
    state.OpenLibs(luaopen_socket_core);
    // Pushes package.loaded, the table both OpenLibsToField calls below write into.
    state.LuaGetField(LUA_REGISTRYINDEX, "_LOADED");
    state.OpenLibsToField(luaopen_cjson, "cjson");
    state.OpenLibsToField(luaopen_cjson_safe, "cjson.safe");
    state.LuaSetTop(0);
}

}  // namespace luab
