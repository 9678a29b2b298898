// CollisionPasser: hands the engine's physics contact notifications of its scene object to callbacks that
// game code assigns (game code in a script runtime cannot be a component itself).
//
// Ten slots, each empty until assigned; a notification calls its slot once with the engine's argument, or
// does nothing when the slot is empty. The 2D stay notifications have no slot and are not passed on. What a
// callback throws is not caught here (the engine's delivery logs it). Main thread only.
#pragma once

#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/ContactEvents.h"

namespace Framework {

class CollisionPasser : public eng::Component, public eng::IContactHandler, public eng::IContactHandler2D {
  public:
    using CollisionCallback = std::function<void(const eng::Collision&)>;
    using ColliderCallback = std::function<void(eng::Collider*)>;
    using Collision2DCallback = std::function<void(const eng::Collision2D&)>;
    using Collider2DCallback = std::function<void(eng::Collider2D*)>;

    CollisionCallback OnCollisionEnterCallback;
    CollisionCallback OnCollisionExitCallback;
    CollisionCallback OnCollisionStayCallback;
    ColliderCallback OnTriggerEnterCallback;
    ColliderCallback OnTriggerExitCallback;
    ColliderCallback OnTriggerStayCallback;
    Collision2DCallback OnCollisionEnter2DCallback;
    Collision2DCallback OnCollisionExit2DCallback;
    Collider2DCallback OnTriggerEnter2DCallback;
    Collider2DCallback OnTriggerExit2DCallback;

    void OnCollisionEnter(const eng::Collision& collision) override;
    void OnCollisionExit(const eng::Collision& collision) override;
    void OnCollisionStay(const eng::Collision& collision) override;
    void OnTriggerEnter(eng::Collider* other) override;
    void OnTriggerExit(eng::Collider* other) override;
    void OnTriggerStay(eng::Collider* other) override;
    void OnCollisionEnter2D(const eng::Collision2D& collision) override;
    void OnCollisionExit2D(const eng::Collision2D& collision) override;
    void OnTriggerEnter2D(eng::Collider2D* other) override;
    void OnTriggerExit2D(eng::Collider2D* other) override;
};

}  // namespace Framework
