// Delivery of one contact notification to the handler components of a scene object; shared by the 3D and
// 2D worlds, not part of the public API.
#pragma once

#include "platform/engine/ContactEvents.h"
#include "platform/engine/EngineInternal.h"

namespace eng::detail {

// The object's handlers, from the cache when no component was attached or destroyed since it was filled.
template <class Handler>
ContactHandlerCache& HandlersOf(GameObject* go, ContactHandlerCache& cache) {
    const uint64_t version = EngineAccess::S().componentVersion;
    if (cache.version == version) return cache;
    cache.version = version;
    cache.handlers.clear();
    for (Component* c : EngineAccess::ComponentsOf(go))
        if (c->alive())
            if (auto* h = dynamic_cast<Handler*>(c)) cache.handlers.emplace_back(c, static_cast<void*>(h));
    return cache;
}

// Calls f(handler) for every live handler component in the cache, in component order, disabled ones
// included. Each call is guarded. A handler may destroy anything: components destroyed meanwhile are skipped
// (their memory lasts until no callback runs); components added meanwhile hear the next notification.
template <class Handler, class F>
void DeliverTo(const ContactHandlerCache& cache, F&& f) {
    for (size_t i = 0; i < cache.handlers.size(); ++i) {
        Component* c = cache.handlers[i].first;
        if (!c->alive()) continue;
        auto* h = static_cast<Handler*>(cache.handlers[i].second);
        EngineAccess::Call(c, "contact notification", [&] { f(*h); });
    }
}

// The same for an object known only by handle (the exits of contacts whose collider is gone).
template <class Handler, class F>
void DeliverContact(const Handle<GameObject>& target, F&& f) {
    GameObject* go = target.Get();
    if (!go) return;
    ContactHandlerCache cache;
    DeliverTo<Handler>(HandlersOf<Handler>(go, cache), f);
}

}  // namespace eng::detail
