/*
 * Passes pointer events on to optional callbacks and finds the sibling button on demand.
 */
#include "util/PressedBtn.h"

#include "platform/engine/GameObject.h"

namespace Framework {

eng::Button* PressedBtn::button() {
    // An object without a button repeats this lookup on every call.
    if (!_button) _button = eng::Handle<eng::Button>(GetComponent<eng::Button>());
    return _button.Get();
}

void PressedBtn::OnPointerDown(eng::PointerEventData&) {
    if (OnBtnPressedDown) OnBtnPressedDown();
}

void PressedBtn::OnPointerUp(eng::PointerEventData&) {
    if (OnBtnPressedUp) OnBtnPressedUp();
}

void PressedBtn::OnPointerExit(eng::PointerEventData&) {
    if (OnBtnPressedExit) OnBtnPressedExit();
}

}  // namespace Framework
