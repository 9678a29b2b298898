/*
 * Tracks hover and press from pointer events and turns an accepted click into one pass over the
 * listener list. OnPointerClick tests interactability, marks the event used and then invokes
 * onClick; the object's name it passes along serves only error lines. Hover is recorded even while
 * the button is not interactable, a press only when it is.
 */
#include "platform/engine/Button.h"

#include <exception>

#include "platform/engine/Log.h"

namespace eng {

int ButtonClickedEvent::AddListener(Listener listener) {
    if (!listener) return 0;
    // Ids start at 1, so 0 can only mean that nothing was added.
    int id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

bool ButtonClickedEvent::RemoveListener(int id) {
    return std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; }) > 0;
}

void ButtonClickedEvent::Invoke(const std::string& owner) {
    // A copy: listeners may change the list (or destroy the button) while they run.
    std::vector<Entry> listeners = listeners_;
    for (Entry& e : listeners) {
        try {
            e.fn();
        } catch (const std::exception& ex) {
            Log::Error("Button " + owner + " onClick listener failed: " + ex.what());
        } catch (...) {
            Log::Error("Button " + owner + " onClick listener failed");
        }
    }
}

void Button::OnPointerEnter(PointerEventData&) {
    pointerInside_ = true;
}
void Button::OnPointerExit(PointerEventData&) {
    pointerInside_ = false;
}
void Button::OnPointerDown(PointerEventData&) {
    if (IsInteractable()) pointerDown_ = true;
}
void Button::OnPointerUp(PointerEventData&) {
    pointerDown_ = false;
}

void Button::OnPointerClick(PointerEventData& eventData) {
    if (!IsInteractable()) return;
    eventData.Use();
    onClick.Invoke(name());
}

void Button::OnDisable() {
    // Clears both flags so that a button enabled again does not start out hovered or pressed.
    pointerInside_ = false;
    pointerDown_ = false;
}

}  // namespace eng
