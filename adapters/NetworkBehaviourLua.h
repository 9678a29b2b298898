// NetworkBehaviourLua: a networked component whose synchronised variables a Lua table reads and writes.
//
// The table is the `luaname` of the LuaBehaviour on the same scene object. When a client reads the
// component's variables, "<luaname>.DeserializeSyncVars"(gameObject, reader, initialState) is called; the
// function reads every variable of the object from the network reader (the component declares none of its
// own). On the server, "<luaname>.SerializeSyncVars"(gameObject, writer, initialState) writes them and
// returns whether it wrote anything; Lua code marks a change with SetSyncVarDirtyBit, and the package sends
// it after `syncInterval`. Without a LuaBehaviour nothing is read or written; without a Lua state or without
// the function nothing happens (the binding reports a missing function). A Lua error in either function is
// logged with the function's name and the engine goes on (the object's other components are read as usual).
//
// SendCommand is the package's remote-call sending of this component, unchanged. `luaClassName` is for Lua
// code; the component does not read it.
//
// The component reaches Lua through LuaSide, which the Lua launcher installs (this library sits below it).
// Main thread only.
#pragma once

#include <string>

#include "platform/net/NetworkBehaviour.h"

namespace eng {
class GameObject;
}

class NetworkBehaviourLua : public net::NetworkBehaviour {
  public:
    // How the component finds and calls its Lua table. Any entry may be null: the component then reads and
    // writes nothing.
    struct LuaSide {
        // The luaname of the LuaBehaviour on the object, or nullptr when it has none.
        const std::string* (*luaNameOf)(eng::GameObject& obj) = nullptr;
        // The reader form of LuaBehaviour.CallFunction.
        void (*callRead)(const std::string& funcName, eng::GameObject* obj, net::NetworkReader& reader,
                         bool initialState) = nullptr;
        // Its writer form: calls funcName(obj, writer, initialState) and gives its result as a bool.
        bool (*callWrite)(const std::string& funcName, eng::GameObject* obj, net::NetworkWriter& writer,
                          bool initialState) = nullptr;
    };
    static void SetLuaSide(const LuaSide& side);
    static const LuaSide& luaSide();

    static constexpr const char* kDeserializeSuffix = ".DeserializeSyncVars";
    static constexpr const char* kSerializeSuffix = ".SerializeSyncVars";

    std::string luaClassName;

    using net::NetworkBehaviour::SendCommand;

    void DeserializeSyncVars(net::NetworkReader& reader, bool initialState) override;
    bool SerializeSyncVars(net::NetworkWriter& writer, bool initialState) override;

  private:
    // The two function names, built again only when the LuaBehaviour's luaname changes.
    const std::string& FunctionName(const std::string& luaname, bool read);
    std::string namesFor_, readName_, writeName_;
    bool namesBuilt_ = false;
};
