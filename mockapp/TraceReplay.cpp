/*
 * Reads a JSON Lines trace into records and tells where a replayed call departs from its recorded
 * one. ReadTrace splits the text, tries the first non-blank line as a clock line and hands the
 * rest to ParseTraceLine, checking the seq order between records. TraceComparer::Compare takes one
 * recorded and one replayed call, checks their context ids against the pairs met so far, then
 * compares the texts, with data_json going through FirstJsonDifference and the recursive
 * CompareValues. In the comparing code an empty string means a match, and the first difference
 * found ends the search.
 */
#include "mockapp/TraceReplay.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

#include "platform/engine/LogText.h"
#include "platform/engine/OutsideJson.h"

namespace Kor::MockApp {

namespace {

constexpr size_t kMaxShown = 300;  // bytes of a value shown in a difference

// The result points into the caller's document and is good only while that document lives. object
// must be a JSON object, which FindMember requires.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// A text member that may be null; false when it is absent or of another type.
bool ReadText(const rapidjson::Value& object, const char* key, eng::OptString& out) {
    const rapidjson::Value* v = Member(object, key);
    if (!v) return false;
    if (v->IsNull()) {
        // Null counts as read and leaves out without a value, which later comparisons keep apart
        // from an empty text.
        out = eng::OptString();
        return true;
    }
    if (!v->IsString()) return false;
    out = std::string(v->GetString(), v->GetStringLength());
    return true;
}

std::string Shown(std::string text) {
    if (text.size() > kMaxShown) {
        // Steps back over UTF-8 continuation bytes so the cut never splits a character: with a
        // three-byte character at bytes 299 to 301, byte 300 is a continuation byte and the cut
        // moves to 299. The size shown is that of the whole text, since the right side is built
        // before text is replaced.
        size_t cut = kMaxShown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + "… (" + std::to_string(text.size()) + " bytes)";
    }
    return text;
}

std::string ValueText(const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    v.Accept(w);
    return Shown(std::string(buffer.GetString(), buffer.GetSize()));
}

std::string QuotedText(const eng::OptString& text) {
    if (!text) return "null";
    // This value only refers to the bytes of text, without a copy. Writing it as JSON adds the
    // quotes and escapes, so a text "null" cannot be taken for a missing one, which shows as null
    // without quotes.
    rapidjson::Value v(text->data(), static_cast<rapidjson::SizeType>(text->size()));
    return ValueText(v);
}

std::string Difference(const std::string& path, const std::string& recorded, const std::string& replayed) {
    return path + ": recorded " + recorded + ", replayed " + replayed;
}

// Scalars are refused on purpose of the comparison: the strings "1" and "1.0" both parse as JSON,
// yet stay different texts, while "{\"a\":1}" and "{\"a\":1.0}" match as objects.
bool ParseComposite(const rapidjson::Value& text, rapidjson::Document& doc) {
    return eng::ParseOutsideJson(doc, std::string_view(text.GetString(), text.GetStringLength())) &&
           (doc.IsObject() || doc.IsArray());
}

// Integers are compared as integers first, because a double cannot tell 9007199254740992 from
// 9007199254740993. Only a pair with no common integer type, such as 110000000000000 and 1.1e+14,
// is compared as doubles.
bool SameNumber(const rapidjson::Value& a, const rapidjson::Value& b) {
    if (a.IsInt64() && b.IsInt64()) return a.GetInt64() == b.GetInt64();
    if (a.IsUint64() && b.IsUint64()) return a.GetUint64() == b.GetUint64();
    return a.GetDouble() == b.GetDouble();
}

// Walks both values together and returns at the first difference. path grows with each member or
// index for the message, key is the name the value stands under, and depth counts how many JSON
// texts in strings were opened, not how deep objects nest.
std::string CompareValues(const rapidjson::Value& rec, const rapidjson::Value& rep, const std::string& path,
                          std::string_view key, int depth) {
    // Tested before equality, since the recording and the replay carry different codes. Both sides
    // must have the shape, so a code replaced by an empty text or by a number is still reported.
    if (key == "code" && rec.IsString() && rep.IsString() &&
        IsCodeShaped(std::string_view(rec.GetString(), rec.GetStringLength())) &&
        IsCodeShaped(std::string_view(rep.GetString(), rep.GetStringLength())))
        return "";
    if (rec.IsNumber() && rep.IsNumber())
        return SameNumber(rec, rep) ? "" : Difference(path, ValueText(rec), ValueText(rep));
    if (rec.GetType() != rep.GetType()) return Difference(path, ValueText(rec), ValueText(rep));
    if (rec.IsString()) {
        if (rec == rep) return "";
        // JSON inside a string (an answer a game passes on, a configuration) is compared as JSON.
        rapidjson::Document a, b;
        // Opens at most eight layers of JSON in strings; further in, strings must be equal as
        // texts. The path does not mark the step into a string: a member "x" of the JSON text
        // under "payload" shows as data_json.payload.x.
        if (depth < 8 && ParseComposite(rec, a) && ParseComposite(rep, b))
            return CompareValues(a, b, path, key, depth + 1);
        return Difference(path, ValueText(rec), ValueText(rep));
    }
    if (rec.IsObject()) {
        for (auto it = rec.MemberBegin(); it != rec.MemberEnd(); ++it) {
            const std::string_view name(it->name.GetString(), it->name.GetStringLength());
            std::string member = path;
            member.append(".").append(name);
            auto other = rep.FindMember(it->name);
            if (other == rep.MemberEnd()) return Difference(member, ValueText(it->value), "(absent)");
            // depth is passed on unchanged, as a member is no new layer of JSON text. Its name
            // goes along as the key, which is how a string under "code" is recognised at any
            // level.
            std::string d = CompareValues(it->value, other->value, member, name, depth);
            if (!d.empty()) return d;
        }
        // The first pass saw only the recorded members, so one that the replay adds would pass
        // unnoticed without this second look. Values need no comparing here, as the shared members
        // already matched.
        for (auto it = rep.MemberBegin(); it != rep.MemberEnd(); ++it) {
            if (rec.FindMember(it->name) == rec.MemberEnd()) {
                std::string member = path;
                member.append(".").append(it->name.GetString(), it->name.GetStringLength());
                return Difference(member, "(absent)", ValueText(it->value));
            }
        }
        return "";
    }
    if (rec.IsArray()) {
        // The items both arrays have come first, so a changed item is named before a changed
        // length: [1,2] against [1,3,4] reports [1] as recorded 2, replayed 3, not 2 items against
        // 3.
        const rapidjson::SizeType n = std::min(rec.Size(), rep.Size());
        for (rapidjson::SizeType i = 0; i < n; ++i) {
            std::string d = CompareValues(rec[i], rep[i], path + "[" + std::to_string(i) + "]", "", depth);
            if (!d.empty()) return d;
        }
        if (rec.Size() != rep.Size())
            return Difference(path, std::to_string(rec.Size()) + " items",
                              std::to_string(rep.Size()) + " items");
        return "";
    }
    return rec == rep ? "" : Difference(path, ValueText(rec), ValueText(rep));
}

std::string CompareTexts(const eng::OptString& rec, const eng::OptString& rep, const std::string& path) {
    if (rec == rep) return "";
    return Difference(path, QuotedText(rec), QuotedText(rep));
}

}  // namespace

bool ParseTraceLine(std::string_view text, TraceRecord& out, std::string& why) {
    rapidjson::Document doc;
    // Asked ahead of parsing so that a line nested too deep gets its own reason, not the one for a
    // broken line.
    if (eng::JsonTooDeep(text)) {
        why = "nested deeper than " + std::to_string(eng::kMaxOutsideJsonDepth) + " levels";
        return false;
    }
    if (!eng::ParseOutsideJson(doc, text) || !doc.IsObject()) {
        why = "not a JSON object (the line is cut short or was edited)";
        return false;
    }
    // Clears what an earlier line left in out. From here on a failure can leave out partly filled,
    // so callers must go by the return value.
    out = TraceRecord();
    const rapidjson::Value* seq = Member(doc, "seq");
    const rapidjson::Value* frame = Member(doc, "frame");
    const rapidjson::Value* dir = Member(doc, "dir");
    if (!seq || !seq->IsInt64() || !frame || !frame->IsInt64() || !dir || !dir->IsString()) {
        why = "a record needs the integers \"seq\" and \"frame\" and the text \"dir\"";
        return false;
    }
    out.seq = seq->GetInt64();
    out.frame = static_cast<long>(frame->GetInt64());
    const std::string_view direction(dir->GetString(), dir->GetStringLength());
    // Reads the member that names the call and accepts just the two names given for this
    // direction. On success it fills out.name, on failure why, so the callers below simply return
    // false.
    auto name = [&](const char* key, const char* a, const char* b) {
        const rapidjson::Value* v = Member(doc, key);
        if (!v || !v->IsString() ||
            (std::string_view(v->GetString()) != a && std::string_view(v->GetString()) != b)) {
            why = std::string("\"") + key + "\" must be \"" + a + "\" or \"" + b + "\"";
            return false;
        }
        out.name = v->GetString();
        return true;
    };
    if (direction == "app->sdk") {
        out.dir = TraceRecord::Dir::AppToSdk;
        if (!name("entry", MockAppTrace::kEntryAppEvent, MockAppTrace::kEntryCommandCallback)) return false;
        // Unlike state and data_json further down, this text may not be null: ReadText accepts a
        // null, so the second test is what refuses it.
        if (!ReadText(doc, "json", out.json) || !out.json) {
            why = "an app->sdk record needs the text \"json\"";
            return false;
        }
        // A record without "codes", or with something other than an array there, is read as one
        // with no codes. Inside an array, one bad entry fails the whole line.
        if (const rapidjson::Value* codes = Member(doc, "codes"); codes && codes->IsArray()) {
            for (const rapidjson::Value& c : codes->GetArray()) {
                const rapidjson::Value* id = c.IsObject() ? Member(c, "id") : nullptr;
                const rapidjson::Value* length = c.IsObject() ? Member(c, "length") : nullptr;
                const rapidjson::Value* alphabet = c.IsObject() ? Member(c, "alphabet") : nullptr;
                if (!id || !id->IsInt() || !length || !length->IsUint() || length->GetUint() > 4096 ||
                    !alphabet || !alphabet->IsString()) {
                    why =
                        "\"codes\" must list objects with the integers \"id\" and \"length\" and the text "
                        "\"alphabet\"";
                    return false;
                }
                out.codes.push_back({id->GetInt(), length->GetUint(), alphabet->GetString()});
            }
        }
        return true;
    }
    if (direction == "sdk->app") {
        out.dir = TraceRecord::Dir::SdkToApp;
        if (!name("call", MockAppTrace::kCallGameCommand, MockAppTrace::kCallEventCallback)) return false;
        const rapidjson::Value* ctx = Member(doc, "ctx_id");
        if (!ctx || !ctx->IsInt64()) {
            why = "an sdk->app record needs the integer \"ctx_id\"";
            return false;
        }
        out.ctxId = ctx->GetInt64();
        // Compare looks at cmd and param only when this is set, so it must be known before the
        // loop below, which skips those two keys for an event callback.
        out.hasCmdParam = out.name == MockAppTrace::kCallGameCommand;
        for (auto [key, field] : {std::pair{"state", &out.state}, std::pair{"data_json", &out.dataJson},
                                  std::pair{"cmd", &out.cmd}, std::pair{"param", &out.param}}) {
            if (!out.hasCmdParam && (std::string_view(key) == "cmd" || std::string_view(key) == "param"))
                continue;
            if (!ReadText(doc, key, *field)) {
                why = std::string("an sdk->app record needs \"") + key + "\" (a text or null)";
                return false;
            }
        }
        return true;
    }
    if (direction == "log") {
        out.dir = TraceRecord::Dir::Log;
        out.name = "log";
        eng::OptString severity, message;
        if (!ReadText(doc, "severity", severity) || !ReadText(doc, "message", message)) {
            why = "a log record needs \"severity\" and \"message\"";
            return false;
        }
        // A null is accepted for both texts and becomes an empty one; an absent member was refused
        // above.
        out.severity = severity.value_or("");
        out.message = message.value_or("");
        return true;
    }
    if (direction == "net") {
        // The games' traffic: nothing the host side replays.
        out.dir = TraceRecord::Dir::Net;
        eng::OptString event;
        if (!ReadText(doc, "event", event) || !event) {
            why = "a net record needs the text \"event\"";
            return false;
        }
        out.name = *event;
        return true;
    }
    why = "\"dir\" must be \"app->sdk\", \"sdk->app\", \"log\" or \"net\"";
    return false;
}

namespace {

// A clock line: {"seq":0,"frame":0,"dir":"clock","clock":"real"|"fixed","step":S,"fps":N}.
bool ParseClockLine(std::string_view text, TraceClock& clock, bool& isClock, std::string& why) {
    // The result and isClock are read together: true with isClock false means some other line, to
    // be read as a record, while false means a clock line with bad content, explained in why.
    isClock = false;
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, text) || !doc.IsObject()) return true;  // the record reader says why
    const rapidjson::Value* dir = Member(doc, "dir");
    if (!dir || !dir->IsString() || std::string_view(dir->GetString()) != "clock") return true;
    isClock = true;
    const rapidjson::Value* kind = Member(doc, "clock");
    const rapidjson::Value* step = Member(doc, "step");
    const rapidjson::Value* fps = Member(doc, "fps");
    const rapidjson::Value* seq = Member(doc, "seq");
    if (!seq || !seq->IsInt64() || seq->GetInt64() != 0 || !kind || !kind->IsString() || !step ||
        !step->IsNumber() || !fps || !fps->IsInt()) {
        why = "a clock record needs seq 0, the text \"clock\" and the numbers \"step\" and \"fps\"";
        return false;
    }
    const std::string_view k = kind->GetString();
    clock.fixed = k == "fixed";
    clock.step = step->GetDouble();
    clock.fps = fps->GetInt();
    // The step is limited only for a fixed clock: "real" with step 0 passes, "fixed" with step 0
    // does not. The fps must be in range for both kinds.
    if ((k != "fixed" && k != "real") || (clock.fixed && !(clock.step > 0 && clock.step <= 10)) ||
        clock.fps < 1 || clock.fps > 1000) {
        why = "a clock record is \"real\" or \"fixed\" with a step of (0, 10] seconds, at 1 to 1000 fps";
        return false;
    }
    return true;
}

}  // namespace

bool ReadTrace(std::string_view text, std::vector<TraceLine>& out, TraceReadError& error,
               std::optional<TraceClock>* clock) {
    out.clear();
    bool first = true;
    int lineNo = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Blank lines are counted before they are skipped, so an error names the line an editor
        // would show.
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        TraceLine record;
        record.line = lineNo;
        record.text = std::string(line);
        std::string why;
        // Only the first non-blank line may be a clock line. A later one goes to ParseTraceLine,
        // which does not know that dir and refuses it.
        if (first) {
            first = false;
            TraceClock read;
            bool isClock = false;
            if (!ParseClockLine(line, read, isClock, why)) {
                error = {lineNo, why};
                return false;
            }
            if (isClock) {
                // The clock line is checked even when the caller passes no clock. It never enters
                // out, so the first real record may carry any seq and sets where the count starts.
                if (clock) *clock = read;
                continue;
            }
        }
        if (!ParseTraceLine(line, record.record, why)) {
            error = {lineNo, why};
            return false;
        }
        if (!out.empty()) {
            // This is the record as stored, with its frame already raised, so the raise carries
            // on: frames 120, 0, 1 are read as 120, 120, 120. For seq, 7 followed by 9 is an
            // error, and so is 7 followed by 7.
            const TraceRecord& before = out.back().record;
            if (record.record.seq != before.seq + 1) {
                error = {lineNo, "seq " + std::to_string(record.record.seq) + " follows seq " +
                                     std::to_string(before.seq) +
                                     ": a record is missing or the trace was edited"};
                return false;
            }
            // The mock host's teardown restarts the frame count: what it records after that (its last log
            // lines) belongs to the last frame.
            if (record.record.frame < before.frame) record.record.frame = before.frame;
        }
        out.push_back(std::move(record));
    }
    return true;
}

bool IsCodeShaped(std::string_view text) {
    static constexpr std::string_view kMask = "…";
    bool masked = text.size() >= kMask.size() && text.substr(text.size() - kMask.size()) == kMask;
    std::string_view body = masked ? text.substr(0, text.size() - kMask.size()) : text;
    // A lone "…" passes, as a mask may hide the whole code, but an empty text does not. So "ab-12"
    // and "ab…" are code-shaped, while "a b" is not, nor is "a…b", where the mask is not at the
    // end.
    if (body.empty() && !masked) return false;
    for (char c : body) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string FirstJsonDifference(std::string_view recorded, std::string_view replayed,
                                const std::string& path) {
    rapidjson::Document a, b;
    const bool parsedA = eng::ParseOutsideJson(a, recorded);
    const bool parsedB = eng::ParseOutsideJson(b, replayed);
    if (!parsedA || !parsedB) {
        if (recorded == replayed) return "";
        return CompareTexts(std::string(recorded), std::string(replayed), path);
    }
    // The top value stands under no key, so a bare string there is never excused as a login code.
    return CompareValues(a, b, path, "", 0);
}

std::string WithNumberReplaced(std::string_view json, int64_t from, int64_t to) {
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, json)) return std::string(json);
    // An explicit stack takes the place of recursion. Its pointers stay valid because the walk
    // overwrites numbers in place and never adds or removes a member or item.
    std::vector<rapidjson::Value*> stack{&doc};
    while (!stack.empty()) {
        rapidjson::Value* v = stack.back();
        stack.pop_back();
        if (v->IsObject()) {
            for (auto it = v->MemberBegin(); it != v->MemberEnd(); ++it) stack.push_back(&it->value);
        } else if (v->IsArray()) {
            for (rapidjson::Value& item : v->GetArray()) stack.push_back(&item);
        } else if (v->IsInt64() && v->GetInt64() == from) {
            // Only values stored as integers get here. From 3 to 8, {"ctx_id":3,"n":[3,3.0,"3"]}
            // becomes {"ctx_id":8,"n":[8,3.0,"3"]}. The document is then written anew, so spacing
            // in the original is lost even where no number matched.
            v->SetInt64(to);
        }
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    doc.Accept(w);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string TraceComparer::Compare(const TraceRecord& recorded, const TraceRecord& sent) {
    // The trace wrote each byte that is not UTF-8 as U+FFFD; the replayed texts are read the same way.
    TraceRecord replayed = sent;
    // The repair works in place, which is why it is done on a copy and sent stays as it was.
    for (eng::OptString* text : {&replayed.cmd, &replayed.param, &replayed.state, &replayed.dataJson})
        if (*text) eng::ReplaceInvalidUtf8(**text);
    if (recorded.dir != replayed.dir || recorded.name != replayed.name)
        return Difference("call", "\"" + recorded.name + "\"", "\"" + replayed.name + "\"");
    // Commands and event answers keep separate maps, so the same context id may occur in both
    // without a clash.
    IdMap& ids = recorded.name == MockAppTrace::kCallGameCommand ? commands_ : events_;
    // Checked both ways to keep the pairing one to one. After recorded 1 met replayed 10, recorded
    // 1 with 11 fails here, and recorded 2 with 10 fails in the reverse lookup below.
    auto mapped = ids.toReplayed.find(recorded.ctxId);
    if (mapped != ids.toReplayed.end() && mapped->second != replayed.ctxId)
        return "ctx_id: recorded " + std::to_string(recorded.ctxId) + " was replayed as " +
               std::to_string(mapped->second) + " before, here as " + std::to_string(replayed.ctxId);
    auto back = ids.toRecorded.find(replayed.ctxId);
    if (back != ids.toRecorded.end() && back->second != recorded.ctxId)
        return "ctx_id: replayed " + std::to_string(replayed.ctxId) + " stood for recorded " +
               std::to_string(back->second) + " before, here for recorded " + std::to_string(recorded.ctxId);
    std::string d;
    if (recorded.hasCmdParam) {
        if (d = CompareTexts(recorded.cmd, replayed.cmd, "cmd"); !d.empty()) return d;
        if (d = CompareTexts(recorded.param, replayed.param, "param"); !d.empty()) return d;
    }
    if (d = CompareTexts(recorded.state, replayed.state, "state"); !d.empty()) return d;
    // Only two present texts can be compared as JSON. A null on one side falls to the text
    // comparison, where it matches nothing but another null.
    if (recorded.dataJson && replayed.dataJson) {
        d = FirstJsonDifference(*recorded.dataJson, *replayed.dataJson, "data_json");
    } else {
        d = CompareTexts(recorded.dataJson, replayed.dataJson, "data_json");
    }
    if (!d.empty()) return d;
    // The ids are paired only after every field matched, so a failed comparison leaves the maps as
    // they were and cannot spoil a later one.
    ids.toReplayed[recorded.ctxId] = replayed.ctxId;
    ids.toRecorded[replayed.ctxId] = recorded.ctxId;
    return "";
}

// Looks only among game commands; the ids of event answers are not found here.
std::optional<int64_t> TraceComparer::ReplayedCommandId(int64_t recorded) const {
    auto it = commands_.toReplayed.find(recorded);
    if (it == commands_.toReplayed.end()) return std::nullopt;
    return it->second;
}

}  // namespace Kor::MockApp
