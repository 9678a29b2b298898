#include "adapters/NetworkBehaviourLua.h"

#include <exception>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace {

NetworkBehaviourLua::LuaSide& Side() {
    static NetworkBehaviourLua::LuaSide side;
    return side;
}

// The luaname of the object's LuaBehaviour, or nullptr when it has none.
const std::string* LuaNameOf(eng::GameObject* obj) {
    const auto& side = Side();
    return obj && side.luaNameOf ? side.luaNameOf(*obj) : nullptr;
}

}  // namespace

void NetworkBehaviourLua::SetLuaSide(const LuaSide& side) {
    Side() = side;
}

const NetworkBehaviourLua::LuaSide& NetworkBehaviourLua::luaSide() {
    return Side();
}

const std::string& NetworkBehaviourLua::FunctionName(const std::string& luaname, bool read) {
    if (!namesBuilt_ || luaname != namesFor_) {
        namesFor_ = luaname;
        readName_ = luaname + kDeserializeSuffix;
        writeName_ = luaname + kSerializeSuffix;
        namesBuilt_ = true;
    }
    return read ? readName_ : writeName_;
}

void NetworkBehaviourLua::DeserializeSyncVars(net::NetworkReader& reader, bool initialState) {
    const auto& side = Side();
    if (!side.callRead) return;
    eng::GameObject* obj = gameObject();
    const std::string* luaname = LuaNameOf(obj);
    if (!luaname) return;
    // A copy: the Lua function may destroy this component (and its names) before the error path needs it.
    const std::string funcName = FunctionName(*luaname, true);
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
    const std::string* luaname = LuaNameOf(obj);
    if (!luaname) return false;
    const std::string funcName = FunctionName(*luaname, false);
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
