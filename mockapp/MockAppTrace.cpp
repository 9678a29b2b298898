/*
 * Each text or event that reaches this code becomes a TraceRecord, which Emit numbers, stamps with
 * the frame and passes to the registered sinks. The recording calls return at once while sActive
 * is false, so that flag must follow the sink list wherever the list changes. Records hold their
 * texts unmasked; masking and UTF-8 repair happen in ToJsonLine, when a sink asks for a line.
 * TraceFileWriter is such a sink, and it writes the clock line only if SetClock ran before it was
 * constructed.
 */
#include "mockapp/MockAppTrace.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <optional>
#include <stdexcept>

#include "platform/engine/LogText.h"
#include "platform/engine/OutsideJson.h"
#include "platform/engine/Redact.h"
#include "platform/engine/Time.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/ProcessState.h"

namespace Kor::MockApp {

namespace {

// The state shared by the static methods. The reset registered below clears the sinks, seq and
// codes but keeps nextId and clock.
struct TraceState {
    std::map<int, MockAppTrace::Sink> sinks;
    int nextId = 1;
    int64_t seq = 0;
    CodeNumbering codes;
    std::optional<TraceClock> clock;
};

// Never destroyed: a text that crosses the boundary while the process ends (a game torn down by a static
// destructor) finds the sinks still there.
TraceState& S() {
    static TraceState* state = new TraceState;
    return *state;
}

// Writes a text with its secrets masked and, so that every line is valid UTF-8, each byte that is not UTF-8
// replaced by U+FFFD; replaced tells whether that happened.
void WriteText(rapidjson::Writer<rapidjson::StringBuffer>& w, const eng::OptString& text, bool& replaced) {
    // An absent text becomes null, which keeps it apart from an empty one.
    if (!text) {
        w.Null();
        return;
    }
    std::string out;
    // Masking comes before the repair: replacing bytes first could alter a registered secret so
    // that it no longer matches. When MaskSecretsTo returns false, the original text is used.
    if (!eng::MaskSecretsTo(*text, out)) out = *text;
    if (eng::ReplaceInvalidUtf8(out)) replaced = true;
    w.String(out.data(), static_cast<rapidjson::SizeType>(out.size()));
}

// Reads a host text as the SDK will, before the record is written: reading registers the login code the text
// may carry (an update-code event, a login answer), so the record shows it masked. What cannot be read is
// the SDK's to report.
void ReadHostText(const char* entry, const std::string& json) {
    try {
        // Compares the characters, not the pointers. Any other entry name is read as the answer to
        // a command. The parsed model is dropped, since the call is made for what reading
        // registers.
        if (std::string_view(entry) == MockAppTrace::kEntryAppEvent)
            eng::FromJson<KorMGSDK::AppCustomCommandEventModel>(json);
        else
            eng::FromJson<KorMGSDK::GameCustomCommandCallbackModel>(json);
    } catch (const std::exception&) {
    }
}

}  // namespace

int MockAppTrace::AddSink(Sink sink) {
    int id = S().nextId++;
    S().sinks.emplace(id, std::move(sink));
    sActive = true;
    return id;
}

void MockAppTrace::RemoveSink(int id) {
    S().sinks.erase(id);
    // Recomputed, not just cleared, because other sinks may remain. An id that is not in the list
    // changes nothing.
    sActive = !S().sinks.empty();
}

void MockAppTrace::Emit(TraceRecord& record) {
    // Incremented before use, so the first record gets 1 and 0 stays free for the clock line. All
    // sinks see the same number.
    record.seq = ++S().seq;
    record.frame = eng::Time::frameCount();
    // A copy of the list: a sink may remove itself.
    auto sinks = S().sinks;
    // Sinks run in the order of their ids. One added during this loop starts with the next record,
    // and one removed during it still receives this one.
    for (auto& [id, sink] : sinks) sink(record);
}

void MockAppTrace::AppToSdk(const char* entry, const std::string& json) {
    if (!sActive) return;
    ReadHostText(entry, json);
    TraceRecord r;
    r.dir = TraceRecord::Dir::AppToSdk;
    r.name = entry;
    r.json = json;
    // Shapes are taken only while a sink is registered, so texts that crossed earlier play no part
    // in the numbering of codes.
    r.codes = S().codes.ShapesIn(json);
    Emit(r);
}

TraceRecord MockAppTrace::GameCommandRecord(int64_t ctxId, const eng::OptString& cmd,
                                            const eng::OptString& param, const eng::OptString& state,
                                            const eng::OptString& dataJson) {
    TraceRecord r;
    r.dir = TraceRecord::Dir::SdkToApp;
    r.name = kCallGameCommand;
    r.ctxId = ctxId;
    // Set even when both texts are absent: ToJsonLine then writes cmd and param as null instead of
    // leaving the keys out.
    r.hasCmdParam = true;
    r.cmd = cmd;
    r.param = param;
    r.state = state;
    r.dataJson = dataJson;
    return r;
}

TraceRecord MockAppTrace::EventCallbackRecord(int64_t ctxId, const eng::OptString& state,
                                              const eng::OptString& dataJson) {
    TraceRecord r;
    r.dir = TraceRecord::Dir::SdkToApp;
    r.name = kCallEventCallback;
    r.ctxId = ctxId;
    r.state = state;
    r.dataJson = dataJson;
    return r;
}

void MockAppTrace::GameCommand(int64_t ctxId, const eng::OptString& cmd, const eng::OptString& param,
                               const eng::OptString& state, const eng::OptString& dataJson) {
    if (!sActive) return;
    TraceRecord r = GameCommandRecord(ctxId, cmd, param, state, dataJson);
    Emit(r);
}

void MockAppTrace::EventCallback(int64_t ctxId, const eng::OptString& state, const eng::OptString& dataJson) {
    if (!sActive) return;
    TraceRecord r = EventCallbackRecord(ctxId, state, dataJson);
    Emit(r);
}

void MockAppTrace::LogLine(const std::string& severity, const std::string& message) {
    if (!sActive) return;
    TraceRecord r;
    r.dir = TraceRecord::Dir::Log;
    r.name = "log";
    r.severity = severity;
    r.message = message;
    Emit(r);
}

void MockAppTrace::Net(const std::string& event, std::vector<std::pair<std::string, std::string>> members) {
    if (!sActive) return;
    TraceRecord r;
    r.dir = TraceRecord::Dir::Net;
    r.name = event;
    r.netMembers = std::move(members);
    Emit(r);
}

namespace {

// ctx_id, state and data_json of a host text, beside the text itself: a reader of the trace need not parse
// the escaped JSON. Members that are missing or of another type are left out.
void WriteParsedHostText(rapidjson::Writer<rapidjson::StringBuffer>& w, const eng::OptString& json,
                         bool& replaced) {
    // Adding nothing is enough on each early return, as the caller has already written the raw
    // text under "json".
    if (!json) return;
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, *json) || !doc.IsObject()) return;
    // A null pointer means that the key is missing, while a JSON null comes back as a value; the
    // loop below treats the two differently.
    auto member = [&](const char* key) -> const rapidjson::Value* {
        auto it = doc.FindMember(key);
        return it == doc.MemberEnd() ? nullptr : &it->value;
    };
    // A ctx_id of 7 is written, while "7" or 7.5 is left out.
    if (const rapidjson::Value* id = member("ctx_id"); id && id->IsInt64()) {
        w.Key("ctx_id");
        w.Int64(id->GetInt64());
    }
    for (const char* key : {"state", "data_json"}) {
        const rapidjson::Value* v = member(key);
        // For {"state":null,"data_json":5} this writes "state":null and skips data_json.
        if (!v || !(v->IsString() || v->IsNull())) continue;
        w.Key(key);
        WriteText(w,
                  v->IsNull() ? eng::OptString()
                              : eng::OptString(std::string(v->GetString(), v->GetStringLength())),
                  replaced);
    }
}

}  // namespace

std::string MockAppTrace::ToJsonLine(const TraceRecord& r) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    // Collects over all the texts of the line, so it can be written only after the last of them.
    bool replaced = false;
    w.StartObject();
    w.Key("seq");
    w.Int64(r.seq);
    w.Key("frame");
    w.Int64(r.frame);
    w.Key("dir");
    if (r.dir == TraceRecord::Dir::AppToSdk) {
        w.String("app->sdk");
        w.Key("entry");
        w.String(r.name.c_str());
        w.Key("json");
        WriteText(w, r.json, replaced);
        WriteParsedHostText(w, r.json, replaced);
        if (!r.codes.empty()) {
            w.Key("codes");
            w.StartArray();
            for (const CodeShape& c : r.codes) {
                w.StartObject();
                w.Key("id");
                w.Int(c.id);
                w.Key("length");
                w.Uint64(c.length);
                w.Key("alphabet");
                w.String(c.alphabet.c_str());
                w.EndObject();
            }
            w.EndArray();
        }
    } else if (r.dir == TraceRecord::Dir::Net) {
        w.String("net");
        w.Key("event");
        WriteText(w, r.name, replaced);
        for (const auto& [key, value] : r.netMembers) {
            w.Key(key.c_str());
            // The value is copied without quoting or escaping, so it must already be one complete
            // JSON value. The type argument does not have to match it: the writer uses it only to
            // check that names are strings.
            w.RawValue(value.data(), value.size(), rapidjson::kObjectType);
        }
    } else if (r.dir == TraceRecord::Dir::Log) {
        w.String("log");
        w.Key("severity");
        WriteText(w, r.severity, replaced);
        w.Key("message");
        WriteText(w, r.message, replaced);
    } else {
        w.String("sdk->app");
        w.Key("call");
        w.String(r.name.c_str());
        w.Key("ctx_id");
        w.Int64(r.ctxId);
        if (r.hasCmdParam) {
            w.Key("cmd");
            WriteText(w, r.cmd, replaced);
            w.Key("param");
            WriteText(w, r.param, replaced);
        }
        w.Key("state");
        WriteText(w, r.state, replaced);
        w.Key("data_json");
        WriteText(w, r.dataJson, replaced);
    }
    if (replaced) {
        w.Key("replaced");
        w.Bool(true);
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void MockAppTrace::SetClock(const TraceClock& clock) {
    // Files that are already open do not change; the value is read when a TraceFileWriter is
    // constructed.
    S().clock = clock;
}

std::string MockAppTrace::ClockLine(const TraceClock& clock) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("seq");
    w.Int(0);
    w.Key("frame");
    w.Int(0);
    w.Key("dir");
    w.String("clock");
    w.Key("clock");
    w.String(clock.fixed ? "fixed" : "real");
    w.Key("step");
    // In real time a step left in the struct is ignored: with fixed false and step 0.02 the line
    // says 0.0.
    w.Double(clock.fixed ? clock.step : 0.0);
    w.Key("fps");
    w.Int(clock.fps);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The initialiser registers the reset during static initialisation. Because nextId is not
// restarted, a TraceFileWriter that outlives a reset removes an id that is no longer in use, not
// the sink of a newer one.
const bool MockAppTrace::sResetRegistered =
    KorMGSDK::ProcessState::AddReset(KorMGSDK::ProcessState::kRankHost, [] {
        S().sinks.clear();
        S().seq = 0;
        S().codes.Clear();
        sActive = false;
    });

TraceFileWriter::TraceFileWriter(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    // Thrown before AddSink, so a failed open leaves no sink behind.
    if (!file_) throw std::runtime_error("cannot open the trace file " + path);
    std::FILE* f = file_;
    if (S().clock) {
        // Written straight to the file and not through Emit, so it uses up no sequence number and
        // reaches no other sink.
        const std::string line = MockAppTrace::ClockLine(*S().clock) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
    }
    // Captures the file pointer by value because Emit copies the sinks; each copy writes to the
    // same file.
    sinkId_ = MockAppTrace::AddSink([f](const TraceRecord& r) {
        std::string line = MockAppTrace::ToJsonLine(r);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), f);
        // Flushed per line so that the lines written so far are in the file if the process ends
        // abruptly.
        std::fflush(f);
    });
}

TraceFileWriter::~TraceFileWriter() {
    // The sink goes first, since a record emitted after the close would be written to a closed
    // file.
    MockAppTrace::RemoveSink(sinkId_);
    if (file_) std::fclose(file_);
}

}  // namespace Kor::MockApp
