#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mockapp/MockAppTrace.h"
#include "mockapp/TraceReplay.h"

namespace {

using Kor::MockApp::FirstJsonDifference;
using Kor::MockApp::IsCodeShaped;
using Kor::MockApp::MockAppTrace;
using Kor::MockApp::ReadTrace;
using Kor::MockApp::TraceComparer;
using Kor::MockApp::TraceLine;
using Kor::MockApp::TraceReadError;
using Kor::MockApp::TraceRecord;

struct JsonCase {
    const char* name;
    const char* recorded;
    const char* replayed;
    const char* difference;  // "" for a match
};

TEST(TraceReplayTest, JsonTextsAreComparedFieldByField) {
    // Numbers are equal by value, so 1.1e+14 matches 110000000000000, yet large integers must not
    // pass through double: near 1.5e18 doubles lie 256 apart, and the two ids that differ by 1
    // would look the same. A string that holds JSON is compared as JSON and the path runs on
    // through it, as in data_json.answer.retCode. An extra array item is reported as a difference
    // in length. Under code, two strings match when both are code-shaped, whatever their values;
    // numbers there are still compared.
    const std::vector<JsonCase> cases = {
        {"same text", R"({"a":1})", R"({"a":1})", ""},
        {"members in another order", R"({"a":1,"b":"x"})", R"({"b":"x","a":1})", ""},
        {"white space", R"({"a": [1, 2]})", R"({"a":[1,2]})", ""},
        {"one number two spellings", R"({"mgId":1.1e+14})", R"({"mgId":110000000000000})", ""},
        {"large integers exactly", R"({"id":1559030313895714818})", R"({"id":1559030313895714819})",
         "data_json.id: recorded 1559030313895714818, replayed 1559030313895714819"},
        {"changed value", R"({"op":"vibrate"})", R"({"op":"vibrato"})",
         R"(data_json.op: recorded "vibrate", replayed "vibrato")"},
        {"type differs", R"({"ok":true})", R"({"ok":"true"})",
         R"(data_json.ok: recorded true, replayed "true")"},
        {"missing member", R"({"a":1,"b":2})", R"({"a":1})", "data_json.b: recorded 2, replayed (absent)"},
        {"extra member", R"({"a":1})", R"({"a":1,"c":null})",
         "data_json.c: recorded (absent), replayed null"},
        {"nested path", R"({"v":{"size":{"w":1080}}})", R"({"v":{"size":{"w":1081}}})",
         "data_json.v.size.w: recorded 1080, replayed 1081"},
        {"array item", R"({"l":[1,2,3]})", R"({"l":[1,5,3]})", "data_json.l[1]: recorded 2, replayed 5"},
        {"array length", R"({"l":[1,2]})", R"({"l":[1,2,3]})",
         "data_json.l: recorded 2 items, replayed 3 items"},
        {"JSON inside a string, reordered", R"({"answer":"{\"retCode\":0,\"retMsg\":\"success\"}"})",
         R"({"answer":"{\"retMsg\":\"success\", \"retCode\":0}"})", ""},
        {"JSON inside a string, changed", R"({"answer":"{\"retCode\":0}"})",
         R"({"answer":"{\"retCode\":1}"})", "data_json.answer.retCode: recorded 0, replayed 1"},
        {"masked login code", R"({"code":"6ed0…"})", R"({"code":"ab12cd34ef"})", ""},
        {"two real codes", R"({"code":"abc-123"})", R"({"code":"zz_9.8"})", ""},
        {"code inside embedded JSON", R"({"data":"{\"code\":\"6e…\"}"})",
         R"({"data":"{\"code\":\"fresh\"}"})", ""},
        {"code of another shape", R"({"code":"6ed0…"})", R"({"code":"not a code"})",
         R"(data_json.code: recorded "6ed0…", replayed "not a code")"},
        {"empty code", R"({"code":"6ed0…"})", R"({"code":""})",
         R"(data_json.code: recorded "6ed0…", replayed "")"},
        {"numeric code", R"({"code":404})", R"({"code":405})", "data_json.code: recorded 404, replayed 405"},
        {"code shape only under code", R"({"token":"abcd"})", R"({"token":"wxyz"})",
         R"(data_json.token: recorded "abcd", replayed "wxyz")"},
        {"not JSON, same", "plain text", "plain text", ""},
        {"not JSON, differs", "plain text", "plain text!",
         R"(data_json: recorded "plain text", replayed "plain text!")"},
        {"JSON against not JSON", "{}", "{", R"(data_json: recorded "{}", replayed "{")"},
    };
    for (const JsonCase& c : cases)
        EXPECT_EQ(FirstJsonDifference(c.recorded, c.replayed, "data_json"), c.difference) << c.name;
}

// A code consists of ASCII letters, digits, hyphens, underscores and dots, and may end in the
// ellipsis of a mask. The ellipsis may stand alone but not in the middle, and an empty text is no
// code.
TEST(TraceReplayTest, CodeShapes) {
    for (const char* code : {"abcd", "6ed0…", "…", "A-b_c.9", "2a…"}) EXPECT_TRUE(IsCodeShaped(code)) << code;
    for (const char* other : {"", "a b", "ab…c", "ab\"", "é…"}) EXPECT_FALSE(IsCodeShaped(other)) << other;
}

// A game command in which id, state and data vary. It sets hasCmdParam along with cmd and param,
// which Answer leaves at their defaults.
TraceRecord Command(int64_t ctx, const char* state, const char* data) {
    TraceRecord r;
    r.dir = TraceRecord::Dir::SdkToApp;
    r.name = MockAppTrace::kCallGameCommand;
    r.ctxId = ctx;
    r.hasCmdParam = true;
    r.cmd = std::string("game");
    r.param = std::string("");
    r.state = std::string(state);
    r.dataJson = std::string(data);
    return r;
}

TraceRecord Answer(int64_t ctx, const char* state) {
    TraceRecord r;
    r.dir = TraceRecord::Dir::SdkToApp;
    r.name = MockAppTrace::kCallEventCallback;
    r.ctxId = ctx;
    r.state = std::string(state);
    r.dataJson = std::string(R"({"retCode":0})");
    return r;
}

TEST(TraceReplayTest, ContextIdsMapConsistently) {
    struct Step {
        TraceRecord recorded, replayed;
        const char* difference;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Ids may differ between the runs, but their pairing must be one to one. After 1 was replayed
    // as 11, neither 2 as 11 nor 1 as 12 passes, and the message names the earlier partner. A pair
    // is kept once the records match: where the state differs in the first step, 1 and 11 stay
    // unpaired, so 1 may then be replayed as 12.
    const std::vector<Case> cases = {
        {"shifted ids",
         {{Command(1, "a", "{}"), Command(11, "a", "{}"), ""},
          {Command(2, "b", "{}"), Command(12, "b", "{}"), ""}}},
        {"an id replayed for two recorded ones",
         {{Command(1, "a", "{}"), Command(11, "a", "{}"), ""},
          {Command(2, "b", "{}"), Command(11, "b", "{}"),
           "ctx_id: replayed 11 stood for recorded 1 before, here for recorded 2"}}},
        {"a recorded id met twice, replayed differently",
         {{Command(1, "a", "{}"), Command(11, "a", "{}"), ""},
          {Command(1, "a", "{}"), Command(12, "a", "{}"),
           "ctx_id: recorded 1 was replayed as 11 before, here as 12"}}},
        {"commands and event answers are separate id spaces",
         {{Command(1, "a", "{}"), Command(1, "a", "{}"), ""}, {Answer(1, "e"), Answer(1, "e"), ""}}},
        {"a difference does not pair the ids",
         {{Command(1, "a", "{}"), Command(11, "x", "{}"), R"(state: recorded "a", replayed "x")"},
          {Command(1, "a", "{}"), Command(12, "a", "{}"), ""}}},
        {"another call",
         {{Command(1, "a", "{}"), Answer(1, "a"),
           R"(call: recorded "onGameCustomCommand", replayed "onAppCustomCommandEventCallback")"}}},
    };
    for (const Case& c : cases) {
        // One comparer serves all steps of a case, because earlier pairs decide later results; a
        // new one per case keeps the pairs apart.
        TraceComparer comparer;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(comparer.Compare(c.steps[i].recorded, c.steps[i].replayed), c.steps[i].difference)
                << c.name << ", step " << i;
    }
    TraceComparer comparer;
    // The lookups below read the pair that this call stores, hence the ASSERT. They go from
    // recorded to replayed id, so 9, known just as a replayed id, yields nothing.
    ASSERT_EQ(comparer.Compare(Command(4, "a", "{}"), Command(9, "a", "{}")), "");
    EXPECT_EQ(comparer.ReplayedCommandId(4), 9);
    EXPECT_FALSE(comparer.ReplayedCommandId(9));
}

TEST(TraceReplayTest, TextFieldsAndNulls) {
    TraceComparer comparer;
    TraceRecord player = Command(1, "mg_player_ready", "{}");
    player.cmd = std::string("player");
    player.param = std::string("player-1");
    TraceRecord other = player;
    other.param = std::string("player-2");
    EXPECT_EQ(comparer.Compare(player, other), R"(param: recorded "player-1", replayed "player-2")");
    other = player;
    // A default OptString is null, which differs from the text {} and is reported without quotes.
    other.dataJson = eng::OptString();
    EXPECT_EQ(comparer.Compare(player, other), R"(data_json: recorded "{}", replayed null)");
    // Bytes that are not UTF-8 were written as U+FFFD by the trace; the replayed text is read the same way.
    TraceRecord recorded = Command(1, "m2as-mg-log", "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(comparer.Compare(recorded, Command(1, "m2as-mg-log", "bad \xFF byte")), "");
}

TEST(TraceReplayTest, TheTraceFormatRoundTrips) {
    TraceRecord command = Command(7, "m2as-login", R"({"a":1})");
    // The sequence numbers run from 3 to 6 without a gap, as ReadTrace requires, but need not
    // start at 1.
    command.seq = 3;
    command.frame = 6;
    TraceRecord event;
    event.seq = 4;
    event.frame = 6;
    event.dir = TraceRecord::Dir::AppToSdk;
    event.name = MockAppTrace::kEntryAppEvent;
    event.json = std::string(R"({"ctx_id":1,"state":"a2ms-notify-load-game","data_json":"{}"})");
    TraceRecord log;
    log.seq = 5;
    log.frame = 7;
    log.dir = TraceRecord::Dir::Log;
    log.severity = "warning";
    log.message = "careful";
    TraceRecord net;
    net.seq = 6;
    net.frame = 7;
    net.dir = TraceRecord::Dir::Net;
    net.name = "connect";
    // Values here are JSON text already: the string brings its own quotes, while 1 and the object
    // go into the line unchanged, in this order.
    net.netMembers = {{"side", "\"server\""}, {"conn", "1"}, {"sent", R"({"bytes":3})"}};
    EXPECT_EQ(
        MockAppTrace::ToJsonLine(net),
        R"({"seq":6,"frame":7,"dir":"net","event":"connect","side":"server","conn":1,"sent":{"bytes":3}})");
    std::string text;
    for (const TraceRecord& r : {command, event, log, net}) text += MockAppTrace::ToJsonLine(r) + "\n";
    std::vector<TraceLine> lines;
    TraceReadError error;
    ASSERT_TRUE(ReadTrace(text, lines, error)) << error.line << ": " << error.message;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].record.dir, TraceRecord::Dir::Net);
    EXPECT_EQ(lines[3].record.name, "connect");
    EXPECT_EQ(lines[0].line, 1);
    // A new comparer accepts any pairing of ids, so this checks the command's other fields.
    EXPECT_EQ(TraceComparer().Compare(command, lines[0].record), "");
    EXPECT_EQ(lines[1].record.json, event.json);
    EXPECT_EQ(lines[1].record.name, MockAppTrace::kEntryAppEvent);
    EXPECT_EQ(lines[2].record.message, "careful");
    EXPECT_EQ(lines[2].text, MockAppTrace::ToJsonLine(log));
    // A record after the recording's teardown (frame count restarted) belongs to the last frame.
    log.seq = 7;
    log.frame = 0;
    // The sequence number goes on from 6 to 7 although the frame count has started over; a gap
    // would be refused.
    text += MockAppTrace::ToJsonLine(log) + "\n";
    ASSERT_TRUE(ReadTrace(text, lines, error)) << error.line << ": " << error.message;
    EXPECT_EQ(lines.back().record.frame, 7);
}

TEST(TraceReplayTest, BadTracesNameTheLine) {
    // A valid record to put before a bad line, so that the reported line number has to be counted
    // and is not simply 1.
    const std::string good1 =
        R"({"seq":1,"frame":2,"dir":"sdk->app","call":"onGameCustomCommand","ctx_id":1,"cmd":"game","param":"","state":"s","data_json":"{}"})";
    const std::string good2 =
        R"({"seq":2,"frame":2,"dir":"app->sdk","entry":"OnGameCustomCommandCallback","json":"{}"})";
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* message;  // a part of the message
    };
    const std::vector<Case> cases = {
        {"cut short", good1 + "\n" + good2.substr(0, 40), 2, "cut short"},
        {"not an object", good1 + "\n[1]\n", 2, "not a JSON object"},
        {"missing seq", R"({"frame":2,"dir":"log","severity":"warning","message":"m"})", 1, "\"seq\""},
        {"unknown dir", R"({"seq":1,"frame":2,"dir":"sideways"})", 1, "\"dir\" must be"},
        {"unknown call",
         R"({"seq":1,"frame":2,"dir":"sdk->app","call":"onSomething","ctx_id":1,"state":"s","data_json":"{}"})",
         1, "\"call\" must be"},
        {"ctx id a text",
         R"({"seq":1,"frame":2,"dir":"sdk->app","call":"onAppCustomCommandEventCallback","ctx_id":"1","state":"s","data_json":"{}"})",
         1, "\"ctx_id\""},
        {"state missing",
         R"({"seq":1,"frame":2,"dir":"sdk->app","call":"onAppCustomCommandEventCallback","ctx_id":1,"data_json":"{}"})",
         1, "\"state\""},
        {"json missing", R"({"seq":1,"frame":2,"dir":"app->sdk","entry":"OnAppCustomCommandEvent"})", 1,
         "\"json\""},
        {"clock not first",
         good1 + "\n" + R"({"seq":0,"frame":0,"dir":"clock","clock":"fixed","step":0.02,"fps":50})", 2,
         "\"dir\" must be"},
        {"clock of no kind", R"({"seq":0,"frame":0,"dir":"clock","clock":"slow","step":0.02,"fps":50})", 1,
         "\"real\" or \"fixed\""},
        {"clock without step", R"({"seq":0,"frame":0,"dir":"clock","clock":"fixed","fps":50})", 1,
         "\"step\""},
        {"codes not shapes",
         R"({"seq":1,"frame":2,"dir":"app->sdk","entry":"OnAppCustomCommandEvent","json":"{}","codes":[{"id":1}]})",
         1, "\"codes\""},
        {"a record removed",
         good1 + "\n\n" + R"({"seq":3,"frame":2,"dir":"log","severity":"s","message":"m"})", 3,
         "seq 3 follows seq 1"},
    };
    for (const Case& c : cases) {
        std::vector<TraceLine> lines;
        TraceReadError error;
        EXPECT_FALSE(ReadTrace(c.text, lines, error)) << c.name;
        // The line must be exact, while the message is matched in part so that its wording can
        // change.
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.name << ": " << error.message;
    }
}

TEST(TraceReplayTest, TheClockLineAndCodeShapesReadBack) {
    // 1.0 / 60 has no short decimal form and the step is compared for equality below, so ClockLine
    // has to write enough digits to read back the same double.
    Kor::MockApp::TraceClock clock{true, 1.0 / 60, 60};
    TraceRecord answer;
    answer.seq = 1;
    answer.frame = 3;
    answer.name = MockAppTrace::kEntryCommandCallback;
    answer.json = R"({"ctx_id":1,"state":"m2as-login","data_json":"{\"code\":\"f3a…\"}"})";
    // Id, length and alphabet of the code. The masked text in json no longer shows how long the
    // code was, so the shape carries that.
    answer.codes = {{1, 32, "0-9a-f"}};
    const std::string text = MockAppTrace::ClockLine(clock) + "\n" + MockAppTrace::ToJsonLine(answer) + "\n";
    std::vector<TraceLine> lines;
    TraceReadError error;
    std::optional<Kor::MockApp::TraceClock> read;
    ASSERT_TRUE(ReadTrace(text, lines, error, &read)) << error.line << ": " << error.message;
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->fixed);
    EXPECT_EQ(read->step, 1.0 / 60);
    EXPECT_EQ(read->fps, 60);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 2);
    EXPECT_EQ(lines[0].record.codes, answer.codes);
}

TEST(TraceCodesTest, ShapesNumberCodesAndStandInsKeepTheShape) {
    using Kor::MockApp::CodeAlphabet;
    using Kor::MockApp::CodeShape;
    using Kor::MockApp::StandInCode;
    // Classes come in a fixed order: digits, lower case, upper case, then signs. Letters use a-f
    // where that suffices: ABCxyz needs a-z for its x, while its capitals stay within A-F. A
    // character outside the classes, such as the space, makes the whole result empty.
    const std::pair<const char*, const char*> alphabets[] = {
        {"0123abcdef", "0-9a-f"}, {"deadBEEF", "a-fA-F"},  {"Zebra-9_x.y", "0-9a-zA-Z-_."},
        {"1234", "0-9"},          {"code with space", ""}, {"ABCxyz", "a-zA-F"},
    };
    for (auto [code, alphabet] : alphabets) EXPECT_EQ(CodeAlphabet(code), alphabet) << code;

    Kor::MockApp::CodeNumbering numbering;
    // The code is found inside JSON held in a string too, and its 16 characters give the length.
    // The numbering remembers it, so the next call must use the same object.
    const auto first = numbering.ShapesIn(R"({"data_json":"{\"code\":\"0123456789abcdef\"}"})");
    const auto again = numbering.ShapesIn(R"({"code":"0123456789abcdef","other":{"code":"XYZW-1"}})");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (CodeShape{1, 16, "0-9a-f"}));
    ASSERT_EQ(again.size(), 2u);
    // Adding the ids leaves open the order in which the two shapes come back.
    EXPECT_EQ(again[0].id + again[1].id, 3);  // the same code keeps id 1, the new one is 2

    for (const CodeShape& shape :
         {CodeShape{1, 32, "0-9a-f"}, CodeShape{2, 32, "0-9a-f"}, CodeShape{3, 7, "A-Z-"}}) {
        const std::string standIn = StandInCode(shape);
        EXPECT_EQ(standIn.size(), shape.length);
        EXPECT_EQ(standIn, StandInCode(shape)) << "the same shape, the same stand-in";
        for (char c : standIn) EXPECT_NE(CodeAlphabet(std::string(1, c)), "") << standIn;
        EXPECT_TRUE(shape.alphabet.find('-') != std::string::npos || standIn.find('-') == std::string::npos);
    }
    EXPECT_NE(StandInCode({1, 32, "0-9a-f"}), StandInCode({2, 32, "0-9a-f"}));
    // An alphabet with a sign outside the notation gives an empty result, not a code of some other
    // shape.
    EXPECT_EQ(StandInCode({1, 8, "0-9?"}), "");
}

}  // namespace
