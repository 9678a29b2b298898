// PressedBtn: turns a button into a press-and-hold control with separate down, up and exit callbacks.
//
// Pointer pressed on the element: OnBtnPressedDown; released: OnBtnPressedUp; the pointer leaves the
// element: OnBtnPressedExit. Empty slots are skipped. The notifications come through the engine's one pointer
// event path (EventSystem.h), beside the button's own click. Main thread only.
#pragma once

#include <functional>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/PointerEvents.h"

namespace Framework {

class PressedBtn : public eng::Component,
                   public eng::IPointerDownHandler,
                   public eng::IPointerUpHandler,
                   public eng::IPointerExitHandler {
  public:
    std::function<void()> OnBtnPressedDown;
    std::function<void()> OnBtnPressedUp;
    std::function<void()> OnBtnPressedExit;

    // The button of this object, looked up on first use and kept; looked up again once the kept one is
    // destroyed. nullptr when the object has none.
    eng::Button* button();

    void OnPointerDown(eng::PointerEventData& eventData) override;
    void OnPointerUp(eng::PointerEventData& eventData) override;
    void OnPointerExit(eng::PointerEventData& eventData) override;

  private:
    eng::Handle<eng::Button> _button;
};

}  // namespace Framework
