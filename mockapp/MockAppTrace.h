// The protocol trace of the mock host: one record per text that crosses the host boundary, in order.
//
//   app->sdk   a text the mock host hands the SDK: entry "OnAppCustomCommandEvent" (an app event) or
//              "OnGameCustomCommandCallback" (an answer to a game command), with the JSON text
//   sdk->app   a call the SDK makes on the host: "onGameCustomCommand" (ctx_id, cmd, param, state, data_json)
//              or "onAppCustomCommandEventCallback" (ctx_id, state, data_json)
//   log        a warning or error line of the log, or a command of the host's driver that was refused (with
//              why), so that log and trace join on seq and frame
//   net        the multiplayer traffic of the games (MockAppNetTrace.h): an "event" and its members
//
// A trace file starts with the run's clock (seq 0, TraceClock). Records are numbered from 1 (seq) and carry
// the engine frame. An app->sdk record that carries login codes lists their shapes, never their text. Sinks
// receive the records with their texts as they crossed; ToJsonLine writes one as a JSON Lines object with
// registered secrets masked (platform/engine/Redact.h). Before an app->sdk record is made its text is read
// like the SDK reads it, so a login code it carries is registered first. Every line is valid UTF-8: a byte of
// a text that is not UTF-8 is written as U+FFFD, and the record then ends with "replaced":true. With no sink
// registered a record costs one comparison. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mockapp/TraceCodes.h"
#include "platform/engine/OptString.h"

namespace Kor::MockApp {

struct TraceRecord {
    enum class Dir { AppToSdk, SdkToApp, Log, Net };
    int64_t seq = 0;
    long frame = 0;
    Dir dir = Dir::AppToSdk;
    std::string name;          // the entry (app->sdk) or the call (sdk->app)
    eng::OptString json;       // app->sdk
    int64_t ctxId = 0;         // sdk->app
    bool hasCmdParam = false;  // onGameCustomCommand carries cmd and param
    eng::OptString cmd, param, state, dataJson;
    std::string severity, message;  // log
    std::vector<CodeShape> codes;   // app->sdk: the login codes json carries, by shape (TraceCodes.h)
    // net: the event is the name; each member a key and its value as JSON text.
    std::vector<std::pair<std::string, std::string>> netMembers;
};

// The clock a run used, written as the first line of a trace file (seq 0):
// {"seq":0,"frame":0,"dir":"clock","clock":"real"|"fixed","step":S,"fps":N}; step is 0 in real time.
struct TraceClock {
    bool fixed = false;
    double step = 0;
    int fps = 60;
};

class MockAppTrace {
  public:
    static constexpr const char* kEntryAppEvent = "OnAppCustomCommandEvent";
    static constexpr const char* kEntryCommandCallback = "OnGameCustomCommandCallback";
    static constexpr const char* kCallGameCommand = "onGameCustomCommand";
    static constexpr const char* kCallEventCallback = "onAppCustomCommandEventCallback";

    using Sink = std::function<void(const TraceRecord&)>;

    static int AddSink(Sink sink);
    static void RemoveSink(int id);
    static bool Active() { return sActive; }

    static void AppToSdk(const char* entry, const std::string& json);
    static void GameCommand(int64_t ctxId, const eng::OptString& cmd, const eng::OptString& param,
                            const eng::OptString& state, const eng::OptString& dataJson);
    static void EventCallback(int64_t ctxId, const eng::OptString& state, const eng::OptString& dataJson);
    // The records the two calls above emit, before Emit numbers them (the replay compares against these).
    static TraceRecord GameCommandRecord(int64_t ctxId, const eng::OptString& cmd,
                                         const eng::OptString& param, const eng::OptString& state,
                                         const eng::OptString& dataJson);
    static TraceRecord EventCallbackRecord(int64_t ctxId, const eng::OptString& state,
                                           const eng::OptString& dataJson);
    // A log record: severity "warning", "error" or "refused".
    static void LogLine(const std::string& severity, const std::string& message);
    // A net record: {"seq":..,"frame":..,"dir":"net","event":event, members...}.
    static void Net(const std::string& event, std::vector<std::pair<std::string, std::string>> members);

    // {"seq":..,"frame":..,"dir":"app->sdk","entry":..,"json":..[,"ctx_id":..,"state":..,"data_json":..]}
    // (the members read from json when it is an object holding them), or
    // {"seq":..,"frame":..,"dir":"log","severity":..,"message":..}, or
    // {"seq":..,"frame":..,"dir":"sdk->app","call":..,"ctx_id":..,["cmd":..,"param":..,]"state":..,"data_json":..}
    // or {"seq":..,"frame":..,"dir":"net","event":..,...}
    // with registered secrets masked; absent texts as null; ,"replaced":true last when a text was not UTF-8.
    static std::string ToJsonLine(const TraceRecord& record);

    // The clock trace files opened from now on record first.
    static void SetClock(const TraceClock& clock);
    static std::string ClockLine(const TraceClock& clock);

  private:
    static void Emit(TraceRecord& record);
    static inline bool sActive = false;
    // A ProcessState scope forgets the sinks and restarts the numbering.
    static const bool sResetRegistered;
};

// Writes every record as one JSON line to a file, flushed per line.
class TraceFileWriter {
  public:
    explicit TraceFileWriter(const std::string& path);  // throws std::runtime_error when it cannot open
    ~TraceFileWriter();
    TraceFileWriter(const TraceFileWriter&) = delete;
    TraceFileWriter& operator=(const TraceFileWriter&) = delete;

  private:
    std::FILE* file_ = nullptr;
    int sinkId_ = 0;
};

}  // namespace Kor::MockApp
