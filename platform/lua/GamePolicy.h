// GamePolicy: what a contained game (GameTrust::Contained) may do in its Lua state.
//
// ContainGame replaces, in a state whose standard libraries are open, everything that reaches past the game:
//   refused      ffi (require and package.preload), string.buffer (hands out raw pointers), io.popen,
//                io.tmpfile, os.execute, os.remove, os.rename, os.tmpname, package.loadlib, jit.on (a
//                compiled loop runs no budget hook), and in debug: sethook, gethook, setlocal, setupvalue,
//                getupvalue (the guards below keep the originals as upvalues), upvaluejoin, getregistry,
//                setfenv, debug.debug, setmetatable on anything but a table
//   guarded      io.open, io.lines, io.input, io.output, loadfile, dofile: a path must lie inside the game's
//                folder (read) or its writable folder (read and write), after symbolic links are resolved;
//                a relative path is taken from the game's folder
//   text only    load, loadstring, loadfile, dofile and the script loader take source text, never bytecode
//                (LuaJIT does not check bytecode, so a crafted chunk can write anywhere)
// The rest stays: the libraries the launcher opens (pb, lpeg, bit, socket.core, cjson, cjson.safe), os.time,
// os.clock, os.date, os.getenv, debug.traceback, debug.getinfo, debug.getlocal, debug.getmetatable.
//
// Each refusal raises the Lua error "<what> is not allowed for a contained game" (with the caller's position)
// and logs "Lua game called <what> at <file:line>: refused (not allowed for a contained game)".
#pragma once

#include <lua.hpp>

#include <string>

namespace luab {

// The folders a contained game's files may be in; empty until the launcher sets them (then every path is
// refused).
struct GameFolders {
    std::string read;   // the game's own folder (read only)
    std::string write;  // its writable folder (read and write)
};

// Applies the contained policy to L (a protected call: raises Lua errors).
int ContainGame(lua_State* L);

// The chunk mode the state's loaders use: "t" for a contained state, "bt" otherwise.
const char* ChunkMode(lua_State* L);

}  // namespace luab
