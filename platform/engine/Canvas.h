// Canvas: the root of a UI tree, and UIRect: the screen rectangle of a UI element.
//
// A canvas marks the scene object under which UI elements live; the event system looks for pointer targets
// only under enabled canvases that are active in the hierarchy, front canvases (higher sortingOrder) first.
// A UIRect gives an element its rectangle in screen pixels (origin bottom left, as the screen's); elements
// without one can still be addressed directly (EventSystem::Click). Main thread only.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/MathTypes.h"

namespace eng {

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Component {
  public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    int sortingOrder = 0;

    void OnEnable() override;
    void OnDisable() override;

    // Canvases that are enabled and active in the hierarchy, in the order they were enabled.
    static std::vector<Canvas*> ActiveCanvases();
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

class UIRect : public Component {
  public:
    UIRect() = default;
    explicit UIRect(Rect r) : rect(r) {}
    Rect rect;
    // False: the element is drawn but lets the pointer through.
    bool raycastTarget = true;
};

}  // namespace eng
