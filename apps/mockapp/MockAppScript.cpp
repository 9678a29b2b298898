/*
 * Turns script text into ScriptCommand values and supplies the help and suggestion texts.
 * ParseScript cuts a text into rows and passes each to ParseScriptLine, which can also be called
 * alone for a single typed line. That one takes the verb with NextWord, checks the arguments and
 * returns a command, nothing or an error. An unknown verb gets a suggestion from DidYouMean, which
 * ranks names by EditDistance. No command is executed here, and nothing but constant tables is
 * kept between calls.
 */
#include "MockAppScript.h"

#include "mockapp/AppEvents.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mockapp {

namespace {

// Strips '\r' as well as blanks, so rows of a text with CRLF line ends parse like the others. The
// result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits off the first word.
std::string_view NextWord(std::string_view& rest) {
    // rest ends up trimmed on both sides, so callers can test rest.empty() for surplus arguments:
    // "  press  btn_show " gives press and leaves btn_show. Without a blank the whole text is the
    // word and rest becomes empty.
    rest = Trim(rest);
    size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
    return word;
}

bool ParseNumber(std::string_view s, double& out) {
    if (s.empty() || s.size() > 32) return false;
    std::string copy(s);
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(copy.c_str(), &end);
    // The end check refuses trailing text such as 1.5x, and also a lone dot, where strtod consumes
    // nothing.
    if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(v) || v < 0) return false;
    // strtod also takes exponents, hex and leading signs; this loop refuses them, so 1e3 and 0x10
    // fail although they convert.
    for (char c : copy)
        if (!(c >= '0' && c <= '9') && c != '.') return false;  // plain decimal numbers only
    out = v;
    return true;
}

bool ParseCount(std::string_view s, long& out) {
    // At most nine digits keep v at or below 999999999, which fits even a 32-bit long, so the loop
    // cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

// Blank lines, comment lines and errors all return nullopt, so a caller must look at error to tell
// them apart. A '#' counts only as the first non-blank character; later in a line it belongs to an
// argument.
std::optional<ScriptCommand> ParseScriptLine(std::string_view text, int line,
                                             std::optional<ScriptError>& error) {
    error.reset();
    std::string_view rest = Trim(text);
    if (rest.empty() || rest.front() == '#') return std::nullopt;
    auto fail = [&](std::string message) -> std::optional<ScriptCommand> {
        error = ScriptError{line, std::move(message)};
        return std::nullopt;
    };
    // kind starts as Quit, so each branch has to set it before returning; one that forgot would
    // end the run.
    ScriptCommand cmd;
    cmd.line = line;
    std::string_view verb = NextWord(rest);
    if (verb == "press") {
        std::string_view name = NextWord(rest);
        if (name.empty()) return fail("press needs a button name");
        if (!rest.empty()) return fail("press takes one button name");
        cmd.kind = ScriptCommand::Kind::Press;
        cmd.text = std::string(name);
        return cmd;
    }
    if (verb == "wait") {
        std::string_view arg = NextWord(rest);
        if (arg.empty() || !rest.empty())
            return fail("wait takes one argument: frames (wait 10) or seconds (wait 1.5s)");
        // The trailing s alone selects seconds: wait 1.5s parses 1.5, while wait 10 goes on to
        // ParseCount. A plain wait 1.5 is refused, since a frame count takes digits only.
        if (arg.back() == 's') {
            double s = 0;
            if (!ParseNumber(arg.substr(0, arg.size() - 1), s) || s > 86400)
                return fail("bad number of seconds: " + std::string(arg));
            cmd.kind = ScriptCommand::Kind::WaitSeconds;
            cmd.seconds = s;
            return cmd;
        }
        long frames = 0;
        if (!ParseCount(arg, frames)) return fail("bad number of frames: " + std::string(arg));
        cmd.kind = ScriptCommand::Kind::WaitFrames;
        cmd.frames = frames;
        return cmd;
    }
    if (verb == "wait-log") {
        cmd.kind = ScriptCommand::Kind::WaitLog;
        cmd.seconds = kDefaultWaitLogSeconds;
        if (rest.empty()) return fail("wait-log needs a text");
        if (rest.front() == '"') {
            std::string out;
            size_t i = 1;
            bool closed = false;
            for (; i < rest.size(); ++i) {
                char c = rest[i];
                if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
                    out.push_back(rest[++i]);
                } else if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    out.push_back(c);
                }
            }
            if (!closed) return fail("wait-log: unterminated quoted text");
            // Only a time-out may follow the closing quote: "game ready" 5 sets cmd.seconds to 5,
            // nothing keeps the default, and any other word is an error.
            rest = Trim(rest.substr(i));
            cmd.text = std::move(out);
            if (!rest.empty()) {
                double s = 0;
                if (!ParseNumber(rest, s) || s > 86400)
                    return fail("wait-log: bad number of seconds: " + std::string(rest));
                cmd.seconds = s;
            }
        } else {
            // The last word is the time-out when it is a number and something comes before it.
            size_t space = rest.find_last_of(" \t");
            // wait-log game ready 5 searches for "game ready" for at most 5 seconds, but in
            // wait-log 5 the 5 is the text. A last word that ParseNumber refuses, such as 1e3,
            // stays in the text. A text that itself ends in a number needs quotes.
            double s = 0;
            if (space != std::string_view::npos && ParseNumber(rest.substr(space + 1), s)) {
                if (s > 86400) return fail("wait-log: bad number of seconds");
                cmd.seconds = s;
                rest = Trim(rest.substr(0, space));
            }
            cmd.text = std::string(rest);
        }
        if (cmd.text.empty()) return fail("wait-log needs a non-empty text");
        return cmd;
    }
    if (verb == "event") {
        std::string_view state = NextWord(rest);
        // Only the state is split off, so the JSON keeps its inner blanks. A non-empty string from
        // AppEventRefusal is the reason for the refusal and becomes the error message.
        if (std::string refused = Kor::MockApp::AppEventRefusal(state, rest); !refused.empty())
            return fail(refused);
        cmd.kind = ScriptCommand::Kind::Event;
        cmd.text = std::string(state);
        cmd.json = std::string(rest);
        return cmd;
    }
    if (verb == "quit" || verb == "help") {
        if (!rest.empty()) return fail(std::string(verb) + " takes no argument");
        cmd.kind = verb == "quit" ? ScriptCommand::Kind::Quit : ScriptCommand::Kind::Help;
        return cmd;
    }
    return fail("unknown command: " + std::string(verb) + DidYouMean(verb, CommandNames()));
}

bool ParseScript(std::string_view text, std::vector<ScriptCommand>& out, ScriptError& error) {
    int line = 0;
    size_t pos = 0;
    // The <= gives a text ending in '\n' one more, empty row, which parses to nothing; an empty
    // text likewise succeeds with no commands.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view row =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        ++line;
        std::optional<ScriptError> err;
        std::optional<ScriptCommand> cmd = ParseScriptLine(row, line, err);
        if (err) {
            // out keeps the commands parsed before the bad line, so a caller must check the result
            // before using it.
            error = *err;
            return false;
        }
        if (cmd) out.push_back(std::move(*cmd));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return true;
}

const char* ScriptHelp() {
    return "commands, one a line:\n"
           "  press NAME            click the button NAME (e.g. press btn_load_mg1)\n"
           "  wait N                wait N frames\n"
           "  wait 1.5s             wait 1.5 seconds of engine time\n"
           "  wait-log TEXT [S]     wait until a log line containing TEXT is written (at most S seconds, "
           "default 10)\n"
           "  event STATE JSON      raise the app event STATE with the JSON data\n"
           "  quit                  end\n"
           "  help                  this list, with the buttons and the event states\n";
}

std::string ButtonAndEventHelp() {
    struct Row {
        const char* name;
        const char* what;
    };
    // Display text only: nothing here compares these rows with the panel, so a renamed button has
    // to be changed here by hand.
    static const Row kButtons[] = {
        {"btn_load_mg1", "load game 1 (110000000000000): <data>/Examples/1-KorGame/Output, or --game DIR"},
        {"btn_destroy_mg1", "destroy game 1 (a2ms-notify-destroy-game)"},
        {"btn_load_mg2", "load game 2: <data>/Examples/2-MirrorTank/Output"},
        {"btn_destroy_mg2", "destroy game 2"},
        {"btn_load_mg3", "load game 3: <data>/NewProject/Output"},
        {"btn_destroy_mg3", "destroy game 3"},
        {"btn_load_mg4", "load game 4: <data>/Examples/3-ILRuntimeDemo/Output"},
        {"btn_destroy_mg4", "destroy game 4"},
        {"btn_show", "show or hide the panel's buttons"},
        {"btn_app_common_self_in_true", "app_common_self_in {\"isIn\":true,\"seatIndex\":-1,...}"},
        {"btn_app_common_self_in_false", "app_common_self_in {\"isIn\":false,...}"},
        {"btn_app_common_self_ready_true", "app_common_self_ready {\"isReady\":true}"},
        {"btn_app_common_self_ready_false", "app_common_self_ready {\"isReady\":false}"},
        {"btn_app_common_self_playing_true", "app_common_self_playing {\"isPlaying\":true,...}"},
        {"btn_app_common_self_playing_false", "app_common_self_playing {\"isPlaying\":false,...}"},
        {"btn_app_common_self_captain", "app_common_self_captain {\"curCaptainUID\":\"3332221110\"}"},
        {"btn_app_common_self_kick", "app_common_self_kick {\"kickedUID\":\"3332221110\"}"},
        {"btn_app_common_self_end", "app_common_self_end {}"},
        {"btn_app_common_self_text_hit", "app_common_self_text_hit {\"isHit\":true,\"keyWord\":...}"},
        {"btn_app_common_open_bg_music_true", "app_common_open_bg_music {\"isOpen\":true}"},
        {"btn_app_common_open_bg_music_false", "app_common_open_bg_music {\"isOpen\":false}"},
        {"btn_app_common_open_sound_true", "app_common_open_sound {\"isOpen\":true}"},
        {"btn_app_common_open_sound_false", "app_common_open_sound {\"isOpen\":false}"},
        {"btn_app_common_open_vibrate_true", "app_common_open_vibrate {\"isOpen\":true}"},
        {"btn_app_common_open_vibrate_false", "app_common_open_vibrate {\"isOpen\":false}"},
        {"btn_app_common_game_sound_volume", "app_common_game_sound_volume {\"volume\":90}"},
        {"btn_app_common_game_setting_select_info",
         "app_common_game_setting_select_info {\"ludo\":{\"mode\":0, \"chessNum\":2,\"item\":0}}"},
        {"btn_app_common_game_add_ai_players",
         "app_common_game_add_ai_players {\"aiPlayers\":[{\"userId\":\"bot1111\",...},...],\"isReady\":1}"},
    };
    std::string out = "buttons (press NAME):\n";
    for (const Row& r : kButtons) {
        std::string name = r.name;
        // Pads to 42 columns, or by one blank if the name is longer, so a name and its description
        // stay apart.
        name.resize(std::max<size_t>(name.size() + 1, 42), ' ');
        out += "  " + name + r.what + "\n";
    }
    out += "app event states (event STATE JSON) and their payloads:\n";
    for (const Kor::MockApp::AppEventTemplate& e : Kor::MockApp::AppEventTemplates()) {
        std::string name = e.state;
        name.resize(std::max<size_t>(name.size() + 1, 36), ' ');
        out += "  " + name + e.payload + " " + e.note + "\n";
    }
    out += "  any other state                     the game's setOnStateChange(state, json)\n";
    return out;
}

namespace {

// Levenshtein distance with a single row in place of the full table: after pass i, row[j] is the
// cost of turning the first i characters of a into the first j of b. "pres" to "press" gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous pass's value; it is saved before the overwrite
            // because the next column needs it as its diagonal.
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string>& candidates) {
    if (name.empty()) return {};
    std::vector<std::pair<size_t, std::string>> near;
    // Short names still get a bound of 2, while a name of 27 characters gets 9.
    const size_t bound = std::max<size_t>(2, name.size() / 3);
    for (const std::string& c : candidates) {
        size_t d = EditDistance(name, c);
        // A fragment of a name ("pause" in no name, "self_kick" in "btn_app_common_self_kick") counts as
        // near.
        if (name.size() >= 4 && c.find(name) != std::string::npos) d = std::min(d, bound);
        // self_kick is 15 insertions away from btn_app_common_self_kick, but the fragment rule
        // lowers that to its bound of 3, so it passes here and sorts behind closer names.
        if (d <= bound) near.emplace_back(d, c);
    }
    // The sort is stable, so names at equal distance keep the order of candidates.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < near.size() && i < 3; ++i) out.push_back(near[i].second);
    return out;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates) {
    std::vector<std::string> near = NearestNames(name, candidates);
    if (near.empty()) return "";
    // For "pres" among the command names the result is " (did you mean press?)"; the leading blank
    // lets callers append it straight to a message.
    std::string out = " (did you mean ";
    for (size_t i = 0; i < near.size(); ++i) out += (i ? ", " : "") + near[i];
    return out + "?)";
}

const std::vector<std::string>& CommandNames() {
    static const std::vector<std::string> names = {"press", "wait", "wait-log", "event", "quit", "help"};
    return names;
}

}  // namespace mockapp
