// Pointer notifications of the UI: the data of one pointer event and the handler interfaces that components
// implement to receive them. The event system (EventSystem.h) delivers them to the components of the object
// under the pointer, or of its nearest ancestor that handles the notification.
#pragma once

#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"

namespace eng {

class GameObject;

struct PointerEventData {
    Vector2 position;                 // screen position of the pointer, in pixels
    Handle<GameObject> pointerEnter;  // the object the pointer is over
    Handle<GameObject> pointerPress;  // the object that took the press (the down notification)
    int clickCount = 0;               // clicks in this press sequence (1 for a click)
    bool used = false;

    void Use() { used = true; }
};

class IPointerEnterHandler {
  public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};

class IPointerExitHandler {
  public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};

class IPointerDownHandler {
  public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};

class IPointerUpHandler {
  public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};

class IPointerClickHandler {
  public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};

}  // namespace eng
