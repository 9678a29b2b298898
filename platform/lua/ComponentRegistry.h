// ComponentRegistry: component types by name, for scripts (go:AddComponent("LuaLooper"),
// go:GetComponent("Transform")).
//
// A name maps to an adder (may be absent: the transform cannot be added) and a getter. Registering a name
// again replaces it. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/GameObject.h"

namespace luab {

class ComponentRegistry {
  public:
    using Adder = std::function<eng::Component*(eng::GameObject&)>;
    using Getter = std::function<eng::Component*(const eng::GameObject&)>;

    template <class T>
    static void Register(const std::string& name) {
        Register(
            name, [](eng::GameObject& go) -> eng::Component* { return go.AddComponent<T>(); },
            [](const eng::GameObject& go) -> eng::Component* { return go.GetComponent<T>(); });
    }
    // Components that cannot be added by name (e.g. the transform).
    template <class T>
    static void RegisterGetOnly(const std::string& name) {
        Register(name, nullptr,
                 [](const eng::GameObject& go) -> eng::Component* { return go.GetComponent<T>(); });
    }
    static void Register(const std::string& name, Adder adder, Getter getter);

    // Throws std::invalid_argument for an unknown name or one that cannot be added; nullptr when the engine
    // refused (destroyed object).
    static eng::Component* Add(eng::GameObject& go, std::string_view name);
    // nullptr when there is no such component; throws std::invalid_argument for an unknown name.
    static eng::Component* Get(const eng::GameObject& go, std::string_view name);
    static bool Has(std::string_view name);
    static std::vector<std::string> Names();
};

}  // namespace luab
