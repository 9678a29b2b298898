// A component whose events call functions of a global Lua table: the table named by luaname, with the
// suffixes ".Awake", ".Start", ".OnEnable", ".OnDisable" and ".OnDestroy", each called with the component's
// scene object. The functions run in the state of the Lua launcher constructed last; with no launcher or no
// state, nothing happens, and a missing function is skipped silently.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/Component.h"

namespace luab {
class ByteBuffer;
}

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
    // The form used by networked components: obj, the reader of the incoming data, and whether it is the
    // initial state. A missing function is reported by the binding.
    static void CallFunction(const std::string& funcName, eng::GameObject* obj,
                             const std::shared_ptr<luab::ByteBuffer>& reader, bool initialState);

  private:
    void CallEvent(const char* suffix) { CallFunction(luaname + suffix, gameObject()); }
};
