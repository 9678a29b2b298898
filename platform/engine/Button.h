// Button: a UI component that raises its onClick event when clicked through the event system.
//
// Listeners are called in the order they were added; a listener added or removed while the event runs takes
// effect from the next click. A listener that throws is logged as an error with its text and the others still
// run. A button that is not interactable, not enabled or not active in the hierarchy ignores clicks. Main
// thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/PointerEvents.h"

namespace eng {

// The click event of a button: a list of parameterless listeners.
class ButtonClickedEvent {
  public:
    using Listener = std::function<void()>;

    // Returns an id for RemoveListener. An empty function is ignored (id 0).
    int AddListener(Listener listener);
    bool RemoveListener(int id);
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }
    // Calls every listener; `owner` names the button in error lines.
    void Invoke(const std::string& owner = "Button");

  private:
    struct Entry {
        int id;
        Listener fn;
    };
    std::vector<Entry> listeners_;
    int nextId_ = 1;
};

class Button : public Component,
               public IPointerEnterHandler,
               public IPointerExitHandler,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler {
  public:
    ButtonClickedEvent onClick;
    bool interactable = true;

    // Interactable, enabled and active in the hierarchy.
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
    bool isPointerInside() const { return pointerInside_; }
    bool isPointerDown() const { return pointerDown_; }

    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerClick(PointerEventData& eventData) override;
    void OnDisable() override;

  private:
    bool pointerInside_ = false;
    bool pointerDown_ = false;
};

}  // namespace eng
