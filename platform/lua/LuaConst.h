// LuaConst: process-wide settings of the Lua runtime.
//
// The defaults are computed from the application paths on first use of any setting (so set the application
// paths before touching LuaConst); each accessor returns a reference that can be assigned:
//   LuaConst::luaResDir() = "/sdcard/game/Lua";
//
//   luaDir           dataPath + "/Lua"                  a search path of every new state
//   toluaDir         dataPath + "/ToLua/Lua"            a search path of every new state
//   osDir            "Android"
//   luaResDir        persistentDataPath + "/" + osDir + "/Lua"   first place the resource loader looks
//   zbsDir           luaResDir + "/mobdebug/"           search path added by Start when openLuaDebugger
//   openLuaSocket    true                               Start registers "socket.core" for require
//   openLuaDebugger  false
//   callBudgetSeconds 10                                a call into a new state that runs longer raises
//                                                       "game script ran N s without returning"; 0 = none
//                                                       (see LuaCore.h; a budget turns the JIT compiler off)
//   gameTrust        GameTrust::Contained              what a new state lets its game do (GamePolicy.h)
//   memoryLimitBytes 512 MB                             the most a new state may allocate; past it an
//                                                       allocation fails as out of memory; 0 = none
//   gameDataDir      persistentDataPath + "/GameData"   holds each game's writable folder (<mgId>)
#pragma once

#include <cstddef>
#include <string>

#include "platform/lua/GameTrust.h"

class LuaConst {
  public:
    static std::string& luaDir();
    static std::string& toluaDir();
    static std::string& osDir();
    static std::string& luaResDir();
    static std::string& zbsDir();
    static bool& openLuaSocket();
    static bool& openLuaDebugger();
    static double& callBudgetSeconds();
    static GameTrust& gameTrust();
    static size_t& memoryLimitBytes();
    static std::string& gameDataDir();

    // Recomputes every default from the current application paths (tests).
    static void Reset();
};
