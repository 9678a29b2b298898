// Native callback types that managed delegates are converted to (DelegateManager::ConvertDelegate), and the
// managed stand-in types named by delegate shapes. Each callback type is its own type, so that a domain can
// hold one converter per target:
//   EventCallback<Args...>  the engine's event callbacks (UI events, scene notifications)
//   TweenCallback           a tween's completion/step callback
//   TimerElapsedHandler     the base library's timer-elapsed handler (sender, System.Timers.ElapsedEventArgs)
//   RemoteCallDelegate      the networking package's remote-call delegate (behaviour, reader, sender)
// Calling one whose managed delegate's domain is gone throws std::runtime_error.
#pragma once

#include <functional>
#include <utility>

#include "platform/engine/SceneManager.h"
#include "platform/hotfix/ManagedRef.h"
#include "platform/hotfix/Marshal.h"

namespace hotfix {

template <class... Args>
struct EventCallback {
    std::function<void(Args...)> invoke;
    void operator()(Args... args) const { invoke(std::move(args)...); }
    explicit operator bool() const { return static_cast<bool>(invoke); }
};

struct TweenCallback {
    std::function<void()> invoke;
    void operator()() const { invoke(); }
};

#define KOR_HOTFIX_MANAGED_TAG(Tag, name)                 \
    struct Tag {                                          \
        static constexpr const char* kManagedName = name; \
    }

KOR_HOTFIX_MANAGED_TAG(PointerEventDataTag, "KorEngine.EventSystems.PointerEventData");
KOR_HOTFIX_MANAGED_TAG(BaseEventDataTag, "KorEngine.EventSystems.BaseEventData");
KOR_HOTFIX_MANAGED_TAG(ColliderTag, "KorEngine.Collider");
KOR_HOTFIX_MANAGED_TAG(CollisionTag, "KorEngine.Collision");
KOR_HOTFIX_MANAGED_TAG(Collision2DTag, "KorEngine.Collision2D");
KOR_HOTFIX_MANAGED_TAG(Collider2DTag, "KorEngine.Collider2D");
KOR_HOTFIX_MANAGED_TAG(ElapsedEventArgsTag, "System.Timers.ElapsedEventArgs");
KOR_HOTFIX_MANAGED_TAG(NetworkBehaviourTag, "KorEngine.Networking.NetworkBehaviour");
KOR_HOTFIX_MANAGED_TAG(NetworkReaderTag, "KorEngine.Networking.NetworkReader");
KOR_HOTFIX_MANAGED_TAG(NetworkConnectionToClientTag, "KorEngine.Networking.NetworkConnectionToClient");
KOR_HOTFIX_MANAGED_TAG(SpriteAtlasTag, "KorEngine.U2D.SpriteAtlas");

#undef KOR_HOTFIX_MANAGED_TAG

using PointerEventDataRef = ManagedRef<PointerEventDataTag>;
using BaseEventDataRef = ManagedRef<BaseEventDataTag>;
using ColliderRef = ManagedRef<ColliderTag>;
using CollisionRef = ManagedRef<CollisionTag>;
using Collision2DRef = ManagedRef<Collision2DTag>;
using Collider2DRef = ManagedRef<Collider2DTag>;
using ElapsedEventArgsRef = ManagedRef<ElapsedEventArgsTag>;
using NetworkBehaviourRef = ManagedRef<NetworkBehaviourTag>;
using NetworkReaderRef = ManagedRef<NetworkReaderTag>;
using NetworkConnectionToClientRef = ManagedRef<NetworkConnectionToClientTag>;

struct TimerElapsedHandler {
    std::function<void(ObjectRef, ElapsedEventArgsRef)> invoke;
    void operator()(ObjectRef sender, ElapsedEventArgsRef e) const {
        invoke(std::move(sender), std::move(e));
    }
};

struct RemoteCallDelegate {
    std::function<void(NetworkBehaviourRef, NetworkReaderRef, NetworkConnectionToClientRef)> invoke;
    void operator()(NetworkBehaviourRef obj, NetworkReaderRef reader,
                    NetworkConnectionToClientRef sender) const {
        invoke(std::move(obj), std::move(reader), std::move(sender));
    }
};

// The engine's scene handle as the blittable KorEngine.SceneManagement.Scene.
template <>
struct ValueTypeTraits<eng::Scene> {
    static constexpr bool kBlittable = true;
    static constexpr const char* kManagedName = "KorEngine.SceneManagement.Scene";
};

}  // namespace hotfix
