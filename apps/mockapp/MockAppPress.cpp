/*
 * Turns a button name into a click, or a wrong name into advice. FindButton looks among live game
 * objects, so the panel scene has to be loaded before a name can resolve. PressButton builds on it
 * and leaves the decision whether the button took the click to the current event system.
 * ButtonHint needs no scene: it works from the fixed name list and the app event states.
 */
#include "MockAppPress.h"

#include <string_view>
#include <vector>

#include "MockAppScript.h"
#include "mockapp/MockAppLaunchGame.h"
#include "platform/engine/Button.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "sdk/FSMCommonState.h"

namespace mockapp {

eng::Button* FindButton(const std::string& name) {
    eng::GameObject* go = eng::GameObject::Find(name);
    return go ? go->GetComponent<eng::Button>() : nullptr;
}

PressResult PressButton(const std::string& name, const std::string& who) {
    eng::Button* button = FindButton(name);
    if (!button) return PressResult::NoSuchButton;
    eng::EventSystem* events = eng::EventSystem::current();
    // With no current event system the press counts as not taken, just like a click that is
    // refused.
    if (!events || !events->Click(button->gameObject())) {
        eng::Log::Warning(who + " " + name +
                          ": the button did not take the click (hidden or not interactable)");
        return PressResult::NotTaken;
    }
    return PressResult::Clicked;
}

std::string ButtonHint(const std::string& name) {
    using Kor::MockApp::MockAppLaunchGame;
    std::vector<std::string> buttons(MockAppLaunchGame::kButtonNames.begin(),
                                     MockAppLaunchGame::kButtonNames.end());
    std::string hint = DidYouMean(name, buttons);
    if (!hint.empty()) return hint;
    using Kor::KorMGSDK::FSMCommonState;
    for (const char* state :
         {FSMCommonState::kApp2MgStateNotifyPauseGame, FSMCommonState::kApp2MgStateNotifyResumeGame,
          FSMCommonState::kApp2MgStateNotifyNetStatus, FSMCommonState::kApp2MgStateUpdateCode}) {
        std::string_view rest = name;
        if (rest.rfind("btn_", 0) == 0) rest.remove_prefix(4);
        // For btn_pause_game the words are pause and game, and pause matches
        // a2ms-notify-pause-game. After a trailing underscore at equals the size; substr then
        // gives an empty word, which the length test drops.
        for (size_t at = 0; at <= rest.size();) {
            size_t end = rest.find('_', at);
            std::string_view word =
                rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (word.size() >= 4 && std::string_view(state).find(word) != std::string_view::npos)
                return std::string(" (no button raises that; did you mean the command: event ") + state +
                       " {}?)";
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
    return "";
}

}  // namespace mockapp
