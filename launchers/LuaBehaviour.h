// A component whose events call functions of a global Lua table: the table named by luaname, with the
// suffixes ".Awake", ".Start", ".OnEnable", ".OnDisable" and ".OnDestroy", each called with the component's
// scene object. The functions run in the state of the Lua launcher constructed last; with no launcher or no
// state, nothing happens, and a missing function is skipped silently.
#pragma once

#include <array>
#include <string>

#include "platform/engine/Component.h"

namespace net {
class NetworkReader;
class NetworkWriter;
}  // namespace net

namespace eng {
class GameObject;
}

class LuaBehaviour : public eng::Component {
  public:
    std::string luaname;

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Calls the global function funcName (a dotted name reaches a field of a global table) with obj.
    static void CallFunction(const std::string& funcName, eng::GameObject* obj);
    // The form used by networked components: obj, the network reader of the incoming state (lent to Lua for
    // the call only), and whether it is the initial state. A missing function is reported by the binding; a
    // Lua error reaches the caller as luab::LuaException.
    static void CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkReader& reader,
                             bool initialState);
    // The writing counterpart: obj, the network writer (lent for the call), the initial-state flag; gives the
    // function's result as a bool (false when it is missing or returns nothing).
    static bool CallFunction(const std::string& funcName, eng::GameObject* obj, net::NetworkWriter& writer,
                             bool initialState);

  private:
    enum Event { kAwake, kStart, kOnEnable, kOnDisable, kOnDestroy, kEventCount };
    // "<luaname><suffix>", built again only when luaname changes.
    void CallEvent(Event event);
    std::string namesFor_;
    std::array<std::string, kEventCount> names_;
};
