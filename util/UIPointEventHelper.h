// UIPointEventHelper: hands every pointer notification of its UI element to a callback that game code
// assigns. Five slots, each called with the engine's pointer event data when set; empty slots are skipped.
// Main thread only.
#pragma once

#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/PointerEvents.h"

namespace Framework {

class UIPointEventHelper : public eng::Component,
                           public eng::IPointerEnterHandler,
                           public eng::IPointerExitHandler,
                           public eng::IPointerClickHandler,
                           public eng::IPointerDownHandler,
                           public eng::IPointerUpHandler {
  public:
    using Callback = std::function<void(eng::PointerEventData&)>;

    Callback OnPointerEnterCallback;
    Callback OnPointerExitCallback;
    Callback OnPointerClickCallback;
    Callback OnPointerDownCallback;
    Callback OnPointerUpCallback;

    void OnPointerEnter(eng::PointerEventData& eventData) override;
    void OnPointerExit(eng::PointerEventData& eventData) override;
    void OnPointerClick(eng::PointerEventData& eventData) override;
    void OnPointerDown(eng::PointerEventData& eventData) override;
    void OnPointerUp(eng::PointerEventData& eventData) override;
};

}  // namespace Framework
