// The warning for a managed callback that runs after its game's domain is gone: it names the component, the
// scene object and the event, so that a run of them (one per frame, folded by the log) says where they come
// from. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace eng {
class Component;
}

// "<component> on '<object>', <event>", the object's name read when the callback is made.
std::string DroppedCallbackLabel(std::string_view component, const eng::Component& owner,
                                 std::string_view event);
// Logs "a hot-fix callback of a destroyed game was dropped: <label>" as a warning.
void WarnDroppedCallback(const std::string& label);
