/*
 * Holds the runtime settings in one process-wide object that is filled from the application paths
 * on first access. The accessors hand out references into that object, and Reset refills it in
 * place, so references obtained earlier stay valid but see the new values.
 */
#include "platform/lua/LuaConst.h"

#include "platform/engine/Application.h"
#include "platform/engine/Format.h"

namespace {

constexpr double kDefaultCallBudgetSeconds = 10;

struct Settings {
    std::string luaDir, toluaDir, osDir, luaResDir, zbsDir;
    bool openLuaSocket = true;
    bool openLuaDebugger = false;
    double callBudgetSeconds = kDefaultCallBudgetSeconds;

    Settings() { Fill(); }
    void Fill() {
        luaDir = eng::Application::dataPath() + "/Lua";
        toluaDir = eng::Application::dataPath() + "/ToLua/Lua";
        osDir = "Android";
        // Built from osDir, and zbsDir from this, so the order matters. With persistentDataPath
        // "/data/app" they become "/data/app/Android/Lua" and "/data/app/Android/Lua/mobdebug/".
        // Assigning osDir later does not recompute them.
        luaResDir = eng::Format("{0}/{1}/Lua", {eng::Application::persistentDataPath(), osDir});
        zbsDir = luaResDir + "/mobdebug/";
        openLuaSocket = true;
        openLuaDebugger = false;
        callBudgetSeconds = kDefaultCallBudgetSeconds;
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
void LuaConst::Reset() {
    Get().Fill();
}
