/*
 * Forwards each pointer notification to its own callback, handing over the engine's event data by
 * reference, so changes a callback makes are seen by the caller. Slots are tested at every event
 * and can be replaced or emptied between events.
 */
#include "util/UIPointEventHelper.h"

namespace Framework {

void UIPointEventHelper::OnPointerEnter(eng::PointerEventData& eventData) {
    if (OnPointerEnterCallback) OnPointerEnterCallback(eventData);
}
void UIPointEventHelper::OnPointerExit(eng::PointerEventData& eventData) {
    if (OnPointerExitCallback) OnPointerExitCallback(eventData);
}
void UIPointEventHelper::OnPointerClick(eng::PointerEventData& eventData) {
    if (OnPointerClickCallback) OnPointerClickCallback(eventData);
}
void UIPointEventHelper::OnPointerDown(eng::PointerEventData& eventData) {
    if (OnPointerDownCallback) OnPointerDownCallback(eventData);
}
void UIPointEventHelper::OnPointerUp(eng::PointerEventData& eventData) {
    if (OnPointerUpCallback) OnPointerUpCallback(eventData);
}

}  // namespace Framework
