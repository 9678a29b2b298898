/*
 * Supplies sample app events for the mock app and checks the state and JSON text of an event
 * before it is accepted. AppEventTemplates lists the samples, and AppEventRefusal returns the
 * reason an event is refused, using the two validators above it.
 */
#include "mockapp/AppEvents.h"

#include <rapidjson/document.h>

#include "platform/engine/LogText.h"

namespace Kor::MockApp {

namespace {

// Steps through the text one UTF-8 sequence at a time: "aé" is 3 bytes, so i goes 0, 1, 3. Empty
// text passes.
bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t len = eng::Utf8SequenceLength(text, i);
        // A length of 0 marks a bad sequence; without this return, i would stop advancing and the
        // loop would never end.
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Checked as the SDK reads host texts: UTF-8 is validated, and a NUL byte is no end of the text.
bool ValidJson(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    rapidjson::Document doc;
    // Iterative parsing keeps deep nesting off the call stack. The size is passed because a
    // string_view need not end in NUL.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(),
                                                                                      text.size());
    return !doc.HasParseError();
}

}  // namespace

// Built on the first call and shared afterwards by reference. The sample mgId does not fit in 32
// bits.
const std::vector<AppEventTemplate>& AppEventTemplates() {
    static const std::vector<AppEventTemplate> kTemplates = {
        {"a2ms-notify-load-game", R"({"mgId":110000000000000,"unityFrameworkType":4,"gamePath":""})",
         "loads a game (the load buttons fill in gamePath; unityFrameworkType 1 for C#, 4 for Lua)"},
        {"a2ms-notify-destroy-game", R"({"mgId":110000000000000,"unityFrameworkType":1,"gamePath":""})",
         "-> setOnNotifyDestroyGame"},
        {"a2ms-notify-pause-game", "{}", "any JSON -> setOnPauseGame"},
        {"a2ms-notify-resume-game", "{}", "any JSON -> setOnResumeGame"},
        {"a2ms-notify-net-status", R"({"net_type":1})", "-> setOnNotifyNetStatus"},
        {"a2ms-update-code", R"({"ret_code":0,"ret_msg":"success","code":"CODE"})", "-> setOnUpdateCode"},
        {"app_common_self_in", R"({"isIn":true,"seatIndex":-1})", "-> setOnStateChange"},
        {"app_common_self_ready", R"({"isReady":true})", "-> setOnStateChange"},
        {"app_common_self_playing", R"({"isPlaying":true})", "-> setOnStateChange"},
        {"app_common_self_captain", R"({"curCaptainUID":"3332221110"})", "-> setOnStateChange"},
        {"app_common_self_kick", R"({"kickedUID":"3332221110"})", "-> setOnStateChange"},
        {"app_common_self_end", "{}", "-> setOnStateChange"},
        {"app_common_self_text_hit",
         R"({"isHit":true,"keyWord":"keyWord","text":"this is my keyWord","wordType":"text"})",
         "-> setOnStateChange"},
        {"app_common_open_bg_music", R"({"isOpen":true})", "-> setOnStateChange"},
        {"app_common_open_sound", R"({"isOpen":true})", "-> setOnStateChange"},
        {"app_common_open_vibrate", R"({"isOpen":true})", "-> setOnStateChange"},
        {"app_common_game_sound_volume", R"({"volume":90})", "-> setOnStateChange"},
        {"app_common_game_setting_select_info", R"({"ludo":{"mode":0,"chessNum":2,"item":0}})",
         "-> setOnStateChange"},
        {"app_common_game_add_ai_players",
         R"({"aiPlayers":[{"userId":"bot1111","avatar":"","name":"bot1","gender":"male"}],"isReady":1})",
         "-> setOnStateChange"},
    };
    return kTemplates;
}

// An empty result means accepted. The first failed check decides the message, so empty JSON gets
// its own text rather than the parse error's. States are not compared with the templates, so an
// unlisted one passes.
std::string AppEventRefusal(std::string_view state, std::string_view json) {
    if (state.empty()) return "event needs a state and a JSON text";
    if (json.empty()) return "event needs a JSON text after the state";
    if (!ValidUtf8(state)) return "event: the state is not valid UTF-8";
    if (!ValidJson(json)) return "event: the data is not valid JSON (UTF-8 without NUL bytes)";
    return "";
}

}  // namespace Kor::MockApp
