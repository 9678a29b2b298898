/*
 * Finds a button by object name and clicks it through the current event system, telling an unknown
 * name from a click that had no effect.
 */
#include "MockAppPress.h"

#include "platform/engine/Button.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace mockapp {

PressResult PressButton(const std::string& name, const std::string& who) {
    eng::GameObject* go = eng::GameObject::Find(name);
    // An object without a Button gives the same result as no object at all.
    eng::Button* button = go ? go->GetComponent<eng::Button>() : nullptr;
    if (!button) return PressResult::NoSuchButton;
    eng::EventSystem* events = eng::EventSystem::current();
    if (!events || !events->Click(button->gameObject())) {
        eng::Log::Warning(who + " " + name +
                          ": the button did not take the click (hidden or not interactable)");
        return PressResult::NotTaken;
    }
    return PressResult::Clicked;
}

}  // namespace mockapp
