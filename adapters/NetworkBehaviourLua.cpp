#include "adapters/NetworkBehaviourLua.h"

#include <exception>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace {

NetworkBehaviourLua::LuaSide& Side() {
    static NetworkBehaviourLua::LuaSide side;
    return side;
}

// The function of the object's Lua table for suffix, or "" when the object has no LuaBehaviour.
std::string FunctionName(eng::GameObject* obj, const char* suffix) {
    const auto& side = Side();
    if (!obj || !side.luaNameOf) return {};
    const std::string* luaname = side.luaNameOf(*obj);
    if (!luaname) return {};
    return *luaname + suffix;
}

}  // namespace

void NetworkBehaviourLua::SetLuaSide(const LuaSide& side) {
    Side() = side;
}

const NetworkBehaviourLua::LuaSide& NetworkBehaviourLua::luaSide() {
    return Side();
}

void NetworkBehaviourLua::DeserializeSyncVars(net::NetworkReader& reader, bool initialState) {
    const auto& side = Side();
    if (!side.callRead) return;
    eng::GameObject* obj = gameObject();
    std::string funcName = FunctionName(obj, kDeserializeSuffix);
    if (funcName.empty()) return;
    try {
        side.callRead(funcName, obj, reader, initialState);
    } catch (const std::exception& e) {
        eng::Log::Error("NetworkBehaviourLua " + funcName + " failed: " + e.what());
    }
}

bool NetworkBehaviourLua::SerializeSyncVars(net::NetworkWriter& writer, bool initialState) {
    const auto& side = Side();
    if (!side.callWrite) return false;
    eng::GameObject* obj = gameObject();
    std::string funcName = FunctionName(obj, kSerializeSuffix);
    if (funcName.empty()) return false;
    const size_t start = writer.Position();
    try {
        return side.callWrite(funcName, obj, writer, initialState);
    } catch (const std::exception& e) {
        // What a failed function wrote would be read as state: it is taken back.
        writer.Truncate(start);
        eng::Log::Error("NetworkBehaviourLua " + funcName + " failed: " + e.what());
        return false;
    }
}
