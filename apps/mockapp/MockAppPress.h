// A click on a button of the panel, as the script's press command, --press and the web panel make it: a full
// pointer click (down, up, click) on the button's object through the event system, on the main thread.
#pragma once

#include <string>

namespace eng {
class Button;
}

namespace mockapp {

// The button of the panel named name, or null.
eng::Button* FindButton(const std::string& name);

enum class PressResult { Clicked, NoSuchButton, NotTaken };

// Clicks the button named name. A button that does not take the click (hidden or not interactable) gets the
// warning "<who> NAME: the button did not take the click (hidden or not interactable)"; a name that is no
// button returns NoSuchButton and logs nothing (the caller reports it).
PressResult PressButton(const std::string& name, const std::string& who = "mockapp press");

// " (did you mean ...?)" for a button name that does not exist: the nearest buttons, or the app event whose
// state holds a word of the name (there is no pause button: the event a2ms-notify-pause-game is raised with
// "event").
std::string ButtonHint(const std::string& name);

}  // namespace mockapp
