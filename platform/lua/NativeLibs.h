// Open functions of the native Lua libraries linked into the binding.
//
//   luaopen_pb           protocol-buffer wire format (ours, LuaPb.cpp)
//   luaopen_lpeg         LPeg
//   luaopen_bit          LuaJIT's bit operations
//   luaopen_socket_core  LuaSocket's core
//   luaopen_cjson        lua-cjson (raises on bad JSON)
//   luaopen_cjson_safe   lua-cjson's safe variant (returns nil, message on bad JSON)
#pragma once

#include <lua.hpp>

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace luab {

class LuaState;

// Opens the libraries above into state the way the launcher does: pb, lpeg, bit and socket.core by their open
// functions, cjson and cjson.safe into package.loaded under those names; leaves the stack empty. Start()
// comes after (it adds preload entries only for libraries not opened here).
void OpenNativeLibs(LuaState& state);

// The module name under which `require` finds a library opened by its open function (nullptr for unknown
// functions).
const char* NativeModuleName(lua_CFunction open);

}  // namespace luab
