// The app events the mock host can raise, as `help` lists them and the web panel's events form offers them:
// each known state with a payload to start from and what the game's SDK does with it, and the checks a state
// and its JSON must pass before the host raises them (the script's `event` line and the panel's form refuse
// with the same texts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Kor::MockApp {

struct AppEventTemplate {
    const char* state;
    const char* payload;  // a JSON object text the event may be raised with as it stands
    const char* note;     // what it does ("-> setOnPauseGame")
};

// The known states, the host's own events first, then the app_common_* states the buttons raise.
const std::vector<AppEventTemplate>& AppEventTemplates();

// Why an event with this state and JSON is refused, or "" when it may be raised: the JSON is checked as the
// SDK reads host texts (valid UTF-8, no NUL byte, nothing after the value) and the state must be valid UTF-8.
std::string AppEventRefusal(std::string_view state, std::string_view json);

}  // namespace Kor::MockApp
