// The protocol core: model writing and reading against hand-written RapidJSON code, whole command round
// trips, and the cost of a filtered-out log message.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "BenchRatios.h"
#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/NativeBridge.h"

using namespace Kor::KorMGSDK;

namespace {

// The base text is 140 characters and each pad adds 8, so eight passes bring it to 204, the first
// length at or past 200. Inserting at size() - 1 puts the pad before the outermost closing brace,
// so the text stays a valid object, though with a repeated "pad" key.
std::string Payload200() {
    std::string s =
        R"({"code":"c0ffee","expire_date":1767225600000,"avatar_url":"https://static.example/a.png","user":{"id":"u-123","name":"Ann \"A\"","level":7}})";
    while (s.size() < 200) s.insert(s.size() - 1, ",\"pad\":0");
    return s;
}

// Built once before main and shared by the benchmarks below, so both sides of a pair handle the
// same bytes. Its many quotes and backslashes must be escaped when it is written as a string value
// and unescaped when read, which makes that work part of the timing.
const std::string kData = Payload200();

void BM_AppEvent_ToJson_Model(benchmark::State& state) {
    // Constructed outside the loop so that only the writing is timed, not the copying of the
    // strings into the model.
    AppCustomCommandEventModel m(123456, "a2ms-notify-load-game", kData);
    for (auto _ : state) benchmark::DoNotOptimize(m.ToJson());
}

void BM_AppEvent_ToJson_Hand(benchmark::State& state) {
    int64_t ctx = 123456;
    std::string st = "a2ms-notify-load-game";
    for (auto _ : state) {
        // A fresh buffer and writer per pass: a RapidJSON writer holds one root value, and reusing
        // the buffer would append to the previous text and spare the hand version its allocations.
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        w.StartObject();
        w.Key("ctx_id");
        w.Int64(ctx);
        w.Key("state");
        w.String(st.data(), static_cast<rapidjson::SizeType>(st.size()));
        w.Key("data_json");
        w.String(kData.data(), static_cast<rapidjson::SizeType>(kData.size()));
        w.EndObject();
        // The copy into a std::string keeps the comparison fair, since the model's ToJson also
        // hands its caller a string rather than a view of a buffer.
        benchmark::DoNotOptimize(std::string(buf.GetString(), buf.GetSize()));
    }
}

void BM_Callback_ToJson_Model(benchmark::State& state) {
    GameCustomCommandCallbackModel m(123456, true, "m2as-login", kData);
    for (auto _ : state) benchmark::DoNotOptimize(m.ToJson());
}

void BM_Callback_ToJson_Hand(benchmark::State& state) {
    // Serves only as storage for the four values; the loop writes them field by field and never
    // calls ToJson.
    GameCustomCommandCallbackModel m(123456, true, "m2as-login", kData);
    for (auto _ : state) {
        rapidjson::StringBuffer buf;
        rapidjson::Writer<rapidjson::StringBuffer> w(buf);
        w.StartObject();
        w.Key("ctx_id");
        w.Int64(m.ctx_id);
        w.Key("is_success");
        w.Bool(m.is_success);
        w.Key("state");
        w.String(m.state.data(), static_cast<rapidjson::SizeType>(m.state.size()));
        w.Key("data_json");
        w.String(m.data_json.data(), static_cast<rapidjson::SizeType>(m.data_json.size()));
        w.EndObject();
        benchmark::DoNotOptimize(std::string(buf.GetString(), buf.GetSize()));
    }
}

// Iterative parsing keeps nesting depth off the call stack, and encoding validation makes
// malformed UTF-8 a parse error. Both hand-written readers share these flags.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

void BM_AppEvent_Read_Model(benchmark::State& state) {
    std::string text = AppCustomCommandEventModel(123456, "a2ms-notify-load-game", kData).ToJson();
    for (auto _ : state) benchmark::DoNotOptimize(eng::FromJson<AppCustomCommandEventModel>(text));
}

// Baseline for the model reader: a field that is missing or has the wrong type leaves its default,
// 0 or an empty string, instead of failing the whole read.
void BM_AppEvent_Read_Hand(benchmark::State& state) {
    std::string text = AppCustomCommandEventModel(123456, "a2ms-notify-load-game", kData).ToJson();
    for (auto _ : state) {
        rapidjson::Document d;
        // Parses from a const pointer and length, not in place, so the text is unchanged and can
        // be parsed again on the next pass.
        d.Parse<kParseFlags>(text.data(), text.size());
        int64_t ctx = 0;
        std::string st, data;
        // FindMember may only be called on an object, so both checks must come before the lookups.
        if (!d.HasParseError() && d.IsObject()) {
            auto it = d.FindMember("ctx_id");
            if (it != d.MemberEnd() && it->value.IsInt64()) ctx = it->value.GetInt64();
            it = d.FindMember("state");
            if (it != d.MemberEnd() && it->value.IsString())
                st.assign(it->value.GetString(), it->value.GetStringLength());
            it = d.FindMember("data_json");
            if (it != d.MemberEnd() && it->value.IsString())
                data.assign(it->value.GetString(), it->value.GetStringLength());
        }
        AppCustomCommandEventModel m(ctx, std::move(st), std::move(data));
        benchmark::DoNotOptimize(m);
    }
}

void BM_Callback_Read_Model(benchmark::State& state) {
    std::string text = GameCustomCommandCallbackModel(123456, true, "m2as-login", kData).ToJson();
    for (auto _ : state) benchmark::DoNotOptimize(eng::FromJson<GameCustomCommandCallbackModel>(text));
}

void BM_Callback_Read_Hand(benchmark::State& state) {
    std::string text = GameCustomCommandCallbackModel(123456, true, "m2as-login", kData).ToJson();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<kParseFlags>(text.data(), text.size());
        // Created before the parse result is known, so a failed parse still yields a
        // default-constructed model.
        GameCustomCommandCallbackModel m;
        if (!d.HasParseError() && d.IsObject()) {
            auto it = d.FindMember("ctx_id");
            if (it != d.MemberEnd() && it->value.IsInt64()) m.ctx_id = it->value.GetInt64();
            it = d.FindMember("is_success");
            if (it != d.MemberEnd() && it->value.IsBool()) m.is_success = it->value.GetBool();
            it = d.FindMember("state");
            if (it != d.MemberEnd() && it->value.IsString())
                m.state.assign(it->value.GetString(), it->value.GetStringLength());
            it = d.FindMember("data_json");
            if (it != d.MemberEnd() && it->value.IsString())
                m.data_json.assign(it->value.GetString(), it->value.GetStringLength());
        }
        benchmark::DoNotOptimize(m);
    }
}

// The secret scan a login answer's read runs on its data_json, alone, against parsing the same text with the
// library's reader and no handler work: what the scan adds is its own cost.
void BM_SecretScan_LoginData(benchmark::State& state) {
    // Scans kData itself rather than a callback model wrapping it, so no unescaping of data_json
    // is timed.
    for (auto _ : state) benchmark::DoNotOptimize(eng::RegisterSecretsInJson(kData, {eng::kLoginCodeKey}));
}

// login with a callback; the listener answers with a callback model that goes back through the channel,
// either directly or, as a host in another runtime would, as JSON text read back into a model.
void RoundTrips(benchmark::State& state, int32_t level, bool throughJson) {
    // Log sinks, log level and listeners are set through static calls and outlive this function,
    // so the end of the function sets them again for the benchmarks that follow.
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    KorLogger::setLogLevel(level);
    KorFSTMG channel;
    channel.HandleLoadGame(LoadGameModel(1, 1, "/g"));
    // The listener captures the local channel and throughJson by reference, so it must be removed
    // before this function returns.
    NativeBridge::SetListeners(
        [&](int64_t ctxId, const std::string&, const std::string&, const std::string& st,
            const std::string&) {
            // The context id and state go back exactly as received; only the success flag and the
            // data are the listener's own.
            GameCustomCommandCallbackModel answer(ctxId, true, st, R"({"code":"abc"})");
            if (throughJson)
                channel.OnGameCustomCommandCallback(
                    *eng::FromJson<GameCustomCommandCallbackModel>(answer.ToJson()));
            else
                channel.OnGameCustomCommandCallback(answer);
        },
        nullptr);
    int64_t answered = 0;
    // Adds 1 only for a successful answer, so a failed one counts the same as one that never came.
    for (auto _ : state) channel.login([&](bool ok, const std::string&) { answered += ok; });
    // Each login must have been answered by the time the loop ends: 999 successes in 1000
    // iterations mark the run as an error instead of reporting a rate.
    if (answered != static_cast<int64_t>(state.iterations())) state.SkipWithError("answers lost");
    // kIsRate divides the count by the elapsed time, so 20000 answers in half a second show as
    // 40000 per second.
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
    // Must run while the channel is still alive, because the installed listener refers to it.
    NativeBridge::SetListeners(nullptr, nullptr);
    KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
    eng::Log::ResetToConsole();
}

void BM_RoundTrip_Level7(benchmark::State& state) {
    RoundTrips(state, 7, false);
}
void BM_RoundTrip_Level3_NullSink(benchmark::State& state) {
    RoundTrips(state, 3, false);
}
// Differs from BM_RoundTrip_Level7 only in the answer's trip through JSON text, so the gap between
// the two is the cost of one write and one read.
void BM_RoundTrip_Level7_AnswerAsJson(benchmark::State& state) {
    RoundTrips(state, 7, true);
}

void BM_FilteredDebug(benchmark::State& state) {
    KorLogger::setLogLevel(7);
    // Allocated before the loop, so the string's construction is not charged to the log call.
    std::string big(200, 'x');
    // The format and its arguments are passed separately, so the caller builds no message text
    // before the level is checked.
    for (auto _ : state) KorLogger::DebugFormat("KorFSTMG", "mgLog dataJson = {0} n = {1}", big, 42);
    KorLogger::setLogLevel(KorLogger::kLogLevelDebug);
}

// DoNotOptimize forces each increment to happen; otherwise the compiler could fold the loop away
// and leave nothing to compare with.
void BM_IntegerIncrement(benchmark::State& state) {
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(++n);
}

}  // namespace

// BENCHMARK registers each function under its own name, and main refers to those names as strings,
// so a rename has to be made in both places.
BENCHMARK(BM_AppEvent_ToJson_Model);
BENCHMARK(BM_AppEvent_ToJson_Hand);
BENCHMARK(BM_Callback_ToJson_Model);
BENCHMARK(BM_Callback_ToJson_Hand);
BENCHMARK(BM_AppEvent_Read_Model);
BENCHMARK(BM_AppEvent_Read_Hand);
BENCHMARK(BM_Callback_Read_Model);
BENCHMARK(BM_Callback_Read_Hand);
BENCHMARK(BM_SecretScan_LoginData);
BENCHMARK(BM_RoundTrip_Level7);
BENCHMARK(BM_RoundTrip_Level3_NullSink);
BENCHMARK(BM_RoundTrip_Level7_AnswerAsJson);
BENCHMARK(BM_FilteredDebug);
BENCHMARK(BM_IntegerIncrement);

// Each row names a measured benchmark, its baseline and the target as text. The first four are
// limits on a ratio; the last is an absolute time, as a ratio to a single increment would say
// little. The secret scan and the round trips appear in no row.
int main(int argc, char** argv) {
    return benchratio::Main(argc, argv,
                            {{"BM_AppEvent_ToJson_Model", "BM_AppEvent_ToJson_Hand", "<= 1.5"},
                             {"BM_Callback_ToJson_Model", "BM_Callback_ToJson_Hand", "<= 1.5"},
                             {"BM_AppEvent_Read_Model", "BM_AppEvent_Read_Hand", "<= 1.5"},
                             {"BM_Callback_Read_Model", "BM_Callback_Read_Hand", "<= 1.5"},
                             {"BM_FilteredDebug", "BM_IntegerIncrement", "absolute: < 10 ns"}});
}
