// EventSystem: delivers pointer notifications to UI components.
//
// One pointer. Its target is found by a simple hit model: the topmost UIRect containing the pointer position
// under the active canvases (higher sortingOrder first, then the element later in hierarchy order, which is
// drawn on top), or an object named directly (SetPointerOver, Click). A notification goes to every enabled
// component implementing its handler interface on the first object, going from the target up through its
// ancestors, that has such a component (so a press on a button's label reaches the button).
//
//   MoveTo(pos)         hover: exit to the old target's hierarchy, enter to the new one's
//   PointerDown / Up    press and release at the current target; a release over the object that took the
//   press
//                       is a click
//   Click(go)           a full click on a named object: down, up, click in that order
//
// Objects that are inactive in the hierarchy receive nothing. A handler that throws is logged as an error
// with its text and the other handlers still run. Handlers may destroy objects (even the target) or load
// scenes: every step re-checks that its object is alive. Main thread only.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"
#include "platform/engine/PointerEvents.h"

namespace eng {

class EventSystem : public Component {
  public:
    void OnEnable() override;
    void OnDisable() override;

    // The event system in use: the most recently enabled live one, or nullptr.
    static EventSystem* current();

    // The topmost raycast target at the position, or nullptr.
    static GameObject* RaycastAt(Vector2 position);

    void MoveTo(Vector2 position);
    // Moves the pointer over the object (nullptr: over nothing), sending exit and enter notifications.
    void SetPointerOver(GameObject* target);
    GameObject* pointerOver() const { return over_.Get(); }

    // Returns true when some component took the notification.
    bool PointerDown();
    bool PointerUp();

    // Down, up and click on the object, whatever the pointer was over; the hover state is unchanged. Returns
    // true when a click handler received the click; false for a null, destroyed or inactive object or when
    // nothing on it (or above it) handles clicks.
    bool Click(GameObject* target);

  private:
    PointerEventData NewEvent() const;

    Vector2 position_;
    Handle<GameObject> over_;
    Handle<GameObject> pressed_;      // the object that handled the down notification
    Handle<GameObject> pressTarget_;  // the object the pointer was over at the press
};

// Sends one notification to the handlers of the target's hierarchy (see above); returns the object that
// handled it (empty when none did; reads absent if a handler destroyed it). Handler is one of the interfaces
// of PointerEvents.h.
template <class Handler>
Handle<GameObject> ExecuteHierarchy(GameObject* target, PointerEventData& data,
                                    void (Handler::*method)(PointerEventData&));

}  // namespace eng
