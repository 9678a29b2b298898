/*
 * Keeps one settings record for the process and hands out references into it, so an assignment
 * through an accessor is what later readers get. The record is filled from the application paths
 * when the first accessor is called.
 */
#include "platform/lua/LuaConst.h"

#include "platform/engine/Application.h"
#include "platform/engine/Format.h"

namespace {

constexpr double kDefaultCallBudgetSeconds = 10;
// 512 * 1048576 = 536870912 bytes, which also fits a 32-bit size_t.
constexpr size_t kDefaultMemoryLimitBytes = size_t{512} << 20;

struct Settings {
    std::string luaDir, toluaDir, osDir, luaResDir, zbsDir, gameDataDir;
    bool openLuaSocket = true;
    bool openLuaDebugger = false;
    double callBudgetSeconds = kDefaultCallBudgetSeconds;
    GameTrust gameTrust = GameTrust::Contained;
    size_t memoryLimitBytes = kDefaultMemoryLimitBytes;

    Settings() { Fill(); }
    // Assigns every member, even those with initialisers, because Reset calls it on a record that
    // may have been changed.
    void Fill() {
        luaDir = eng::Application::dataPath() + "/Lua";
        toluaDir = eng::Application::dataPath() + "/ToLua/Lua";
        osDir = "Android";
        // Needs osDir set first, and zbsDir needs this one. With the path "/p" they become
        // "/p/Android/Lua" and "/p/Android/Lua/mobdebug/". Assigning osDir later does not
        // recompute either.
        luaResDir = eng::Format("{0}/{1}/Lua", {eng::Application::persistentDataPath(), osDir});
        zbsDir = luaResDir + "/mobdebug/";
        openLuaSocket = true;
        openLuaDebugger = false;
        callBudgetSeconds = kDefaultCallBudgetSeconds;
        gameTrust = GameTrust::Contained;
        memoryLimitBytes = kDefaultMemoryLimitBytes;
        gameDataDir = eng::Application::persistentDataPath() + "/GameData";
    }
};

Settings& Get() {
    static Settings settings;
    return settings;
}

}  // namespace

std::string& LuaConst::luaDir() {
    return Get().luaDir;
}
std::string& LuaConst::toluaDir() {
    return Get().toluaDir;
}
std::string& LuaConst::osDir() {
    return Get().osDir;
}
std::string& LuaConst::luaResDir() {
    return Get().luaResDir;
}
std::string& LuaConst::zbsDir() {
    return Get().zbsDir;
}
bool& LuaConst::openLuaSocket() {
    return Get().openLuaSocket;
}
bool& LuaConst::openLuaDebugger() {
    return Get().openLuaDebugger;
}
double& LuaConst::callBudgetSeconds() {
    return Get().callBudgetSeconds;
}
GameTrust& LuaConst::gameTrust() {
    return Get().gameTrust;
}
size_t& LuaConst::memoryLimitBytes() {
    return Get().memoryLimitBytes;
}
std::string& LuaConst::gameDataDir() {
    return Get().gameDataDir;
}
// Refills the same object, so references taken earlier stay valid but show the defaults again.
void LuaConst::Reset() {
    Get().Fill();
}
