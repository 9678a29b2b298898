// Reading a protocol trace back (the JSON Lines MockAppTrace writes) and comparing what a game sends with a
// recording of it, for the mock host's replay.
//
// A recorded text and a replayed one are compared field by field: the call, the context id, cmd, param and
// state as texts, data_json as JSON. Two JSON values match when they have the same type and value: objects
// member by member in any order, arrays item by item, numbers by value (1.1e+14 and 110000000000000 are one
// number), strings that both hold a JSON object or array as that JSON. Two normalisations make a recording
// replayable: context ids are mapped (the first replayed id met for a recorded one stays paired with it, both
// ways, separately for game commands and app-event answers), and a login code, a string under the key "code",
// matches any string of the same shape (letters, digits, '-', '_' and '.', or such a prefix masked with "…"
// as the trace writes a registered secret).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mockapp/MockAppTrace.h"

namespace Kor::MockApp {

// One record of a trace file: its line number (from 1), its text as it stands in the file, and what it says.
struct TraceLine {
    int line = 0;
    std::string text;
    TraceRecord record;
};

struct TraceReadError {
    int line = 0;
    std::string message;
};

// Reads one line of a trace. False, with why, when it is not a record of the trace's format.
bool ParseTraceLine(std::string_view text, TraceRecord& out, std::string& why);

// Reads a whole trace: every non-empty line must be a record, seq counting up by one from the first record. A
// frame below the one before (records made after the recording's teardown reset the frame count) is read as
// that one. False with the line and why; out then holds the records before it.
// A first line of dir "clock" (seq 0) is the recording's clock: read into clock when given, not into out.
bool ReadTrace(std::string_view text, std::vector<TraceLine>& out, TraceReadError& error,
               std::optional<TraceClock>* clock = nullptr);

// True for a text shaped like a login code (see above).
bool IsCodeShaped(std::string_view text);

// The first difference between two texts that may hold JSON, as "path: recorded X, replayed Y"; "" when they
// match. Texts of which one is not JSON are compared as they stand.
std::string FirstJsonDifference(std::string_view recorded, std::string_view replayed,
                                const std::string& path);

// json with every integer equal to from set to to (objects and arrays at any depth; strings stay as they
// are); the text unchanged when it is not JSON.
std::string WithNumberReplaced(std::string_view json, int64_t from, int64_t to);

// Compares the sdk->app records of a replay with those of a recording, in order, keeping the context-id map.
class TraceComparer {
  public:
    // "" when replayed matches recorded, else the first differing field. A match records the id pair.
    std::string Compare(const TraceRecord& recorded, const TraceRecord& replayed);
    // The replay's id of a recorded game command's context id, once the two were paired.
    std::optional<int64_t> ReplayedCommandId(int64_t recorded) const;

  private:
    struct IdMap {
        std::map<int64_t, int64_t> toReplayed, toRecorded;
    };
    IdMap commands_, events_;
};

}  // namespace Kor::MockApp
