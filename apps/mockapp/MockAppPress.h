// A click on a button of the panel, as the script's press command, --press and the web panel make it: a full
// pointer click (down, up, click) on the button's object through the event system, on the main thread.
#pragma once

#include <string>

namespace mockapp {

enum class PressResult { Clicked, NoSuchButton, NotTaken };

// Clicks the button named name. A button that does not take the click (hidden or not interactable) gets the
// warning "<who> NAME: the button did not take the click (hidden or not interactable)"; a name that is no
// button returns NoSuchButton and logs nothing (the caller reports it).
PressResult PressButton(const std::string& name, const std::string& who = "mockapp press");

}  // namespace mockapp
