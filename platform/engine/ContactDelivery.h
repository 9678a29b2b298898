// Delivery of one contact notification to the handler components of a scene object; shared by the 3D and
// 2D worlds, not part of the public API.
#pragma once

#include "platform/engine/EngineInternal.h"

namespace eng::detail {

template <class Handler>
bool HasContactHandler(const Handle<GameObject>& target) {
    GameObject* go = target.Get();
    if (!go) return false;
    for (Component* c : EngineAccess::ComponentsOf(go))
        if (c->alive() && dynamic_cast<Handler*>(c)) return true;
    return false;
}

// Calls f(handler) for every live component of the object that implements Handler, in component order,
// disabled ones included. Each call is guarded; a handler may destroy anything, so every step re-checks.
template <class Handler, class F>
void DeliverContact(const Handle<GameObject>& target, F&& f) {
    GameObject* go = target.Get();
    if (!go) return;
    for (Component* c : EngineAccess::ComponentsOf(go)) {
        if (!target || !c->alive()) continue;
        auto* h = dynamic_cast<Handler*>(c);
        if (!h) continue;
        EngineAccess::Call(c, "contact notification", [&] { f(*h); });
    }
}

}  // namespace eng::detail
