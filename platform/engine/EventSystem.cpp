/*
 * Turns pointer moves, presses and releases into calls on the handler interfaces of components.
 * MoveTo hit-tests a position and passes the result to SetPointerOver, which stores it in over_;
 * PointerDown takes its target from there and records the pressed object, and PointerUp compares
 * the two to decide on a click, so the calls belong in the order move, down, up. Click sends the
 * same sequence to a named object without touching that state. Objects are kept as handles and
 * looked up again between notifications, because a handler may destroy them.
 */
#include "platform/engine/EventSystem.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/engine/Canvas.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace eng {

namespace {

// Enabled event systems, the latest at the back. OnEnable and OnDisable maintain the list and
// current() reads it.
std::vector<Handle<EventSystem>>& Systems() {
    static std::vector<Handle<EventSystem>> systems;
    return systems;
}

// Calls the method on every enabled handler component of one object; returns how many were called.
template <class Handler>
int ExecuteOn(GameObject* go, PointerEventData& data, void (Handler::*method)(PointerEventData&)) {
    int called = 0;
    // The targets are collected before the first call, as handles, so a handler can add or destroy
    // components without disturbing the loop. Components it adds are not called in this round.
    std::vector<Handle<Component>> targets;
    for (Component* c : go->GetComponents<Component>())
        if (dynamic_cast<Handler*>(c) && c->isActiveAndEnabled()) targets.emplace_back(c);
    for (const Handle<Component>& h : targets) {
        Component* c = h.Get();
        // An earlier handler may have destroyed or disabled this component; it is then skipped and
        // not counted.
        if (!c || !c->isActiveAndEnabled()) continue;
        // Counted before the call, so a handler that throws still counts as called.
        ++called;
        try {
            (dynamic_cast<Handler*>(c)->*method)(data);
        } catch (const std::exception& e) {
            Log::Error("EventSystem: pointer handler on " + go->name() + " failed: " + e.what());
        } catch (...) {
            Log::Error("EventSystem: pointer handler on " + go->name() + " failed");
        }
    }
    return called;
}

// The test ExecuteOn applies, without calling anything. It lets ExecuteHierarchy and PointerDown
// pick an object first.
template <class Handler>
bool HasHandler(GameObject* go) {
    for (Component* c : go->GetComponents<Component>())
        if (dynamic_cast<Handler*>(c) && c->isActiveAndEnabled()) return true;
    return false;
}

// The object itself, then its ancestors.
std::vector<Handle<GameObject>> Chain(GameObject* go) {
    std::vector<Handle<GameObject>> chain;
    for (GameObject* g = go; g; g = g->parentObject()) chain.emplace_back(g);
    return chain;
}

}  // namespace

// Walks up from the target and stops at the first object with an enabled handler, even if that
// handler throws. With handlers on a button and on the panel around it, a press on the button's
// label reaches the button and not the panel.
template <class Handler>
Handle<GameObject> ExecuteHierarchy(GameObject* target, PointerEventData& data,
                                    void (Handler::*method)(PointerEventData&)) {
    if (!target || !target->alive() || !target->activeInHierarchy()) return {};
    for (const Handle<GameObject>& h : Chain(target)) {
        GameObject* go = h.Get();
        if (!go) return {};
        if (!HasHandler<Handler>(go)) continue;
        ExecuteOn<Handler>(go, data, method);
        // The handle stays non-empty even if the handler destroyed its object, so callers use
        // empty() to ask whether anyone handled the event and Get() to ask whether the object
        // still exists.
        return h;
    }
    return {};
}

// The template body is in this source file, so other sources can link only against the
// instantiations listed here. A new handler interface needs its own entry.
template Handle<GameObject> ExecuteHierarchy<IPointerEnterHandler>(
    GameObject*, PointerEventData&, void (IPointerEnterHandler::*)(PointerEventData&));
template Handle<GameObject> ExecuteHierarchy<IPointerExitHandler>(
    GameObject*, PointerEventData&, void (IPointerExitHandler::*)(PointerEventData&));
template Handle<GameObject> ExecuteHierarchy<IPointerDownHandler>(
    GameObject*, PointerEventData&, void (IPointerDownHandler::*)(PointerEventData&));
template Handle<GameObject> ExecuteHierarchy<IPointerUpHandler>(
    GameObject*, PointerEventData&, void (IPointerUpHandler::*)(PointerEventData&));
template Handle<GameObject> ExecuteHierarchy<IPointerClickHandler>(
    GameObject*, PointerEventData&, void (IPointerClickHandler::*)(PointerEventData&));

void EventSystem::OnEnable() {
    auto& systems = Systems();
    // Dropping its own old entry first prevents duplicates and moves a re-enabled system to the
    // back, which makes it the current one.
    std::erase_if(systems, [this](const Handle<EventSystem>& h) { return !h || h.Get() == this; });
    systems.emplace_back(this);
}

void EventSystem::OnDisable() {
    std::erase_if(Systems(), [this](const Handle<EventSystem>& h) { return !h || h.Get() == this; });
}

EventSystem* EventSystem::current() {
    auto& systems = Systems();
    for (auto it = systems.rbegin(); it != systems.rend(); ++it)
        if (EventSystem* s = it->Get(); s && s->isActiveAndEnabled()) return s;
    return nullptr;
}

GameObject* EventSystem::RaycastAt(Vector2 position) {
    std::vector<Canvas*> canvases = Canvas::ActiveCanvases();
    // Stable, so canvases with equal sortingOrder keep the order ActiveCanvases gave them: orders
    // 0, 10, 10 become 10, 10, 0 with the two tens unswapped.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder > b->sortingOrder; });
    for (Canvas* canvas : canvases) {
        std::vector<UIRect*> rects = canvas->gameObject()->GetComponentsInChildren<UIRect>(false);
        // Later in hierarchy order is drawn on top.
        for (auto it = rects.rbegin(); it != rects.rend(); ++it)
            if ((*it)->raycastTarget && (*it)->isActiveAndEnabled() && (*it)->rect.Contains(position))
                return (*it)->gameObject();
    }
    return nullptr;
}

PointerEventData EventSystem::NewEvent() const {
    PointerEventData data;
    data.position = position_;
    data.pointerEnter = over_;
    data.pointerPress = pressed_;
    return data;
}

void EventSystem::MoveTo(Vector2 position) {
    // Stored before SetPointerOver, whose exit and enter events carry this position.
    position_ = position;
    SetPointerOver(RaycastAt(position));
}

void EventSystem::SetPointerOver(GameObject* target) {
    GameObject* old = over_.Get();
    if (old == target) return;
    // Exit the old object and those of its ancestors that do not also hold the new one; enter likewise.
    std::vector<Handle<GameObject>> oldChain = old ? Chain(old) : std::vector<Handle<GameObject>>{};
    std::vector<Handle<GameObject>> newChain = target ? Chain(target) : std::vector<Handle<GameObject>>{};
    // Set before any notification, so exit events as well as enter events name the new target in
    // pointerEnter.
    over_ = Handle<GameObject>(target);
    auto contains = [](const std::vector<Handle<GameObject>>& chain, const Handle<GameObject>& h) {
        return std::find(chain.begin(), chain.end(), h) != chain.end();
    };
    for (const auto& h : oldChain) {
        // Above the first shared ancestor everything is shared, so the exits end here. Moving from
        // a label in a button to an icon in the same panel exits label, then button, and enters
        // icon; the panel hears nothing.
        if (contains(newChain, h)) break;
        if (GameObject* go = h.Get(); go && go->activeInHierarchy()) {
            PointerEventData data = NewEvent();
            ExecuteOn<IPointerExitHandler>(go, data, &IPointerExitHandler::OnPointerExit);
        }
    }
    // Enters run from the outermost new ancestor down to the target, the reverse of the exits.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
        if (contains(oldChain, *it)) continue;
        if (GameObject* go = it->Get(); go && go->activeInHierarchy()) {
            PointerEventData data = NewEvent();
            ExecuteOn<IPointerEnterHandler>(go, data, &IPointerEnterHandler::OnPointerEnter);
        }
    }
}

bool EventSystem::PointerDown() {
    GameObject* target = over_.Get();
    pressTarget_ = Handle<GameObject>(target);
    PointerEventData data = NewEvent();
    Handle<GameObject> handled =
        ExecuteHierarchy<IPointerDownHandler>(target, data, &IPointerDownHandler::OnPointerDown);
    // Fixed before the fallback below: a button with just a click handler becomes the pressed
    // object, yet PointerDown returns false.
    bool any = !handled.empty();
    // With no down handler the press still belongs to the object that would take the click.
    if (handled.empty() && pressTarget_) {
        for (const auto& h : Chain(pressTarget_.Get()))
            if (GameObject* go = h.Get(); go && HasHandler<IPointerClickHandler>(go)) {
                handled = h;
                break;
            }
    }
    pressed_ = handled;
    return any;
}

bool EventSystem::PointerUp() {
    // The up notification goes to the object that was pressed, wherever the pointer is now.
    GameObject* pressed = pressed_.Get();
    PointerEventData data = NewEvent();
    data.clickCount = 1;
    bool any = false;
    if (pressed)
        any = !ExecuteHierarchy<IPointerUpHandler>(pressed, data, &IPointerUpHandler::OnPointerUp).empty();
    // A click when released over the pressed object (or one of its descendants).
    GameObject* over = over_.Get();
    bool inside = false;
    for (GameObject* g = over; g && pressed; g = g->parentObject())
        if (g == pressed) inside = true;
    // Looked up again because an up handler may have destroyed the pressed object.
    if (inside && pressed_.Get())
        any = !ExecuteHierarchy<IPointerClickHandler>(pressed_.Get(), data,
                                                      &IPointerClickHandler::OnPointerClick)
                   .empty() ||
              any;
    // Cleared on every release, so a second release without a new press sends nothing.
    pressed_.reset();
    pressTarget_.reset();
    return any;
}

bool EventSystem::Click(GameObject* target) {
    if (!target || !target->alive() || !target->activeInHierarchy()) return false;
    Handle<GameObject> keep(target);
    PointerEventData data = NewEvent();
    data.pointerEnter = keep;
    Handle<GameObject> pressed =
        ExecuteHierarchy<IPointerDownHandler>(target, data, &IPointerDownHandler::OnPointerDown);
    data.pointerPress = pressed;
    if (!keep) return false;
    // Whoever took the down also gets the up; if nobody did, or that object is gone, the search
    // starts at the target again.
    GameObject* upTarget = pressed ? pressed.Get() : keep.Get();
    ExecuteHierarchy<IPointerUpHandler>(upTarget, data, &IPointerUpHandler::OnPointerUp);
    // The click is dropped when a down or up handler destroyed or deactivated the target.
    if (!keep || !keep->activeInHierarchy()) return false;
    data.clickCount = 1;
    return !ExecuteHierarchy<IPointerClickHandler>(keep.Get(), data, &IPointerClickHandler::OnPointerClick)
                .empty();
}

}  // namespace eng
