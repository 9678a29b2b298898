#include "MockAppReplay.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "MockAppExit.h"
#include "MockAppWatchdog.h"
#include "mockapp/MockAppScene.h"
#include "mockapp/MockAppTrace.h"
#include "mockapp/TraceReplay.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/OutsideJson.h"
#include "platform/engine/Redact.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"
#include "platform/lua/LuaConst.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/UnityFrameworkType.h"

namespace mockapp {

namespace {

using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceLine;
using Kor::MockApp::TraceRecord;

// A recorded sdk->app text that has not come this many frames after its recorded frame is missing.
constexpr long kMissingFrames = 300;
// After the recording's last text, frames during which the game must send nothing more.
constexpr long kTailFrames = 10;

// Sets the member key of a JSON object text; the text unchanged when it is not an object.
std::string WithMember(const std::string& json, const char* key, const rapidjson::Value& value) {
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, json) || !doc.IsObject()) return json;
    rapidjson::Value copy(value, doc.GetAllocator());
    auto it = doc.FindMember(key);
    if (it != doc.MemberEnd())
        it->value = copy;
    else
        doc.AddMember(rapidjson::Value(key, doc.GetAllocator()), copy, doc.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    doc.Accept(w);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A load event that loads folder instead of the recorded gamePath, with the type the mock host gives it.
std::string RetargetLoadEvent(const std::string& json, const std::string& folder) {
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, json) || !doc.IsObject()) return json;
    auto state = doc.FindMember("state");
    auto data = doc.FindMember("data_json");
    if (state == doc.MemberEnd() || !state->value.IsString() ||
        std::string_view(state->value.GetString()) !=
            Kor::KorMGSDK::FSMCommonState::kApp2MgStateNotifyLoadGame ||
        data == doc.MemberEnd() || !data->value.IsString())
        return json;
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool lua = fs::is_regular_file(fs::path(folder) / "main.lua", ec);
    const bool assembly = fs::is_regular_file(fs::path(folder) / "main.dll.bytes", ec);
    const int type = !lua && assembly ? Kor::KorMGSDK::UnityFrameworkType::kTypeILRuntime
                                      : Kor::KorMGSDK::UnityFrameworkType::kTypeTolua;
    std::string load = data->value.GetString();
    load = WithMember(load, "gamePath", rapidjson::Value(rapidjson::StringRef(folder.c_str())));
    load = WithMember(load, "unityFrameworkType", rapidjson::Value(type));
    return WithMember(json, "data_json", rapidjson::Value(rapidjson::StringRef(load.c_str())));
}

// The recorded text with each masked login code replaced by the stand-in of its recorded shape. A stand-in is
// registered as a secret, as the code it stands for was, so logs and the replay's trace mask it alike.
std::string WithStandInCodes(std::string json, const std::vector<Kor::MockApp::CodeShape>& shapes) {
    if (shapes.empty()) return json;
    const std::vector<std::string> masked = Kor::MockApp::CodesIn(json);
    for (size_t i = 0; i < masked.size() && i < shapes.size(); ++i) {
        const std::string standIn = Kor::MockApp::StandInCode(shapes[i]);
        if (standIn.empty() || masked[i].empty() || masked[i] == standIn) continue;
        eng::RegisterSecret(standIn);
        // Stand-ins are letters, digits and "-_.": the same text at any depth of string escaping.
        for (size_t at = json.find(masked[i]); at != std::string::npos;
             at = json.find(masked[i], at + standIn.size()))
            json.replace(at, masked[i].size(), standIn);
    }
    return json;
}

class Replayer {
  public:
    Replayer(std::vector<TraceLine> lines, std::string traceName, std::string gameFolder)
        : traceName_(std::move(traceName)), gameFolder_(std::move(gameFolder)) {
        for (TraceLine& l : lines)
            if (l.record.dir != TraceRecord::Dir::Log && l.record.dir != TraceRecord::Dir::Net)
                records_.push_back(std::move(l));
        for (size_t i = 0; i < records_.size(); ++i) insideCall_.push_back(AnswersThePreviousCommand(i));
    }

    size_t size() const { return records_.size(); }
    bool failed() const { return failed_; }
    int compared() const { return compared_; }
    int fed() const { return fed_; }

    // The bridge's listeners: the game's texts come here instead of to the panel's answering service.
    void Listen() {
        Kor::KorMGSDK::NativeBridge::SetListeners(
            [this](int64_t ctxId, const std::string& cmd, const std::string& param, const std::string& state,
                   const std::string& dataJson) {
                MockAppTrace::GameCommand(ctxId, cmd, param, state, dataJson);
                OnSent(MockAppTrace::GameCommandRecord(ctxId, cmd, param, state, dataJson));
            },
            [this](int64_t ctxId, const std::string& state, const std::string& dataJson) {
                MockAppTrace::EventCallback(ctxId, state, dataJson);
                OnSent(MockAppTrace::EventCallbackRecord(ctxId, state, dataJson));
            });
    }

    // Once per frame, before it: feeds what is due, looks for missing texts; true when the replay is over.
    bool Tick(long frame) {
        if (failed_) return true;
        // Feeding can make the game send a text at once, which reaches OnSent and may fail the
        // replay; hence the second test of failed_.
        Pump(frame);
        if (failed_) return true;
        if (next_ < records_.size()) {
            const TraceLine& expected = records_[next_];
            // A text recorded at frame 50 may come as late as frame 350; at 351 it is missing.
            // When the next record is a host text, it is just not due yet.
            if (expected.record.dir == TraceRecord::Dir::SdkToApp &&
                frame > expected.record.frame + kMissingFrames)
                Fail(expected,
                     "the game did not send this text (recorded at frame " +
                         std::to_string(expected.record.frame) + ", waited until frame " +
                         std::to_string(frame) + ")",
                     "(nothing)");
            return failed_;
        }
        // Zero means that the tail has not begun. If the last record is used up by frame 500, the
        // replay ends at frame 510, and a text sent in between fails in OnSent.
        if (tailEnd_ == 0) tailEnd_ = frame + kTailFrames;
        return frame >= tailEnd_;
    }

    void Report(std::FILE* out) const { std::fputs(report_.c_str(), out); }
    // Added to a difference of frame only: why the frames moved.
    void SetTimingHint(std::string hint) { timingHint_ = std::move(hint); }

  private:
    // An answer the recording gave inside the command's call is given inside it again, whatever frame the
    // command came at in this run; other host texts wait for their recorded frame.
    void Pump(long frame) {
        while (!failed_ && next_ < records_.size() &&
               records_[next_].record.dir == TraceRecord::Dir::AppToSdk &&
               (records_[next_].record.frame <= frame || (insideCall_[next_] && commandJustCame_))) {
            commandJustCame_ = false;
            const TraceLine& line = records_[next_++];  // before the feed: the game may answer inside it
            Feed(line.record);
        }
    }

    void Feed(const TraceRecord& r) {
        std::string json = WithStandInCodes(*r.json, r.codes);
        if (r.name == MockAppTrace::kEntryCommandCallback) {
            // The answer goes to the command the game sent in this run under the recorded command's id.
            rapidjson::Document doc;
            if (eng::ParseOutsideJson(doc, json) && doc.IsObject() && doc.HasMember("ctx_id") &&
                doc["ctx_id"].IsInt64()) {
                std::optional<int64_t> id = comparer_.ReplayedCommandId(doc["ctx_id"].GetInt64());
                if (id && *id != doc["ctx_id"].GetInt64())
                    json = WithMember(json, "ctx_id", rapidjson::Value(static_cast<int64_t>(*id)));
            }
            ++fed_;
            ++crossed_;
            MockAppTrace::AppToSdk(MockAppTrace::kEntryCommandCallback, json);
            Kor::KorMGSDK::KorMGSDK::SendGameCustomCommandCallback(json);
            return;
        }
        if (!gameFolder_.empty()) json = RetargetLoadEvent(json, gameFolder_);
        ++fed_;
        ++crossed_;
        MockAppTrace::AppToSdk(MockAppTrace::kEntryAppEvent, json);
        Kor::KorMGSDK::KorMGSDK::SendAppCustomCommandEvent(json);
    }

    void OnSent(TraceRecord sent) {
        if (failed_) return;
        sent.seq = ++crossed_;
        sent.frame = eng::Time::frameCount();
        const std::string replayed = MockAppTrace::ToJsonLine(sent);
        if (next_ >= records_.size()) {
            report_ = "mockapp --replay: first difference after the end of " + traceName_ +
                      ": the game sent a text the recording does not have (its last record is line " +
                      std::to_string(records_.empty() ? 0 : records_.back().line) +
                      ")\n  recorded: (nothing)\n" + "  replayed: " + replayed + "\n";
            failed_ = true;
            return;
        }
        const TraceLine& expected = records_[next_];
        if (expected.record.dir != TraceRecord::Dir::SdkToApp) {
            if (const TraceLine* same = SameTextLater(sent)) {
                Fail(*same,
                     "only the frame differs: the game sent this text at frame " +
                         std::to_string(sent.frame) + ", recorded at frame " +
                         std::to_string(same->record.frame) + ", before the host's " + expected.record.name +
                         " recorded at frame " + std::to_string(expected.record.frame) + timingHint_,
                     replayed);
                return;
            }
            Fail(expected,
                 "the game sent a text where the recording has the host's " + expected.record.name +
                     " (recorded at frame " + std::to_string(expected.record.frame) + ")",
                 replayed);
            return;
        }
        std::string difference = comparer_.Compare(expected.record, sent);
        if (!difference.empty()) {
            if (CarriesOnlyAnotherFrame(expected.record, sent))
                difference = "only the frame differs: the text carries its frame number, recorded " +
                             std::to_string(expected.record.frame) + ", replayed " +
                             std::to_string(sent.frame) + timingHint_ + " (" + difference + ")";
            Fail(expected, difference, replayed);
            return;
        }
        ++compared_;
        ++next_;
        commandJustCame_ = true;
        Pump(eng::Time::frameCount());
        commandJustCame_ = false;
    }

    // Record i is the answer to the game command recorded just before it, in the same frame: the mock host
    // gave it inside the command's call.
    bool AnswersThePreviousCommand(size_t i) const {
        if (i == 0) return false;
        const TraceRecord& answer = records_[i].record;
        const TraceRecord& command = records_[i - 1].record;
        if (answer.dir != TraceRecord::Dir::AppToSdk || answer.name != MockAppTrace::kEntryCommandCallback ||
            command.dir != TraceRecord::Dir::SdkToApp || command.name != MockAppTrace::kCallGameCommand ||
            command.frame != answer.frame || !answer.json)
            return false;
        rapidjson::Document doc;
        return eng::ParseOutsideJson(doc, *answer.json) && doc.IsObject() && doc.HasMember("ctx_id") &&
               doc["ctx_id"].IsInt64() && doc["ctx_id"].GetInt64() == command.ctxId;
    }

    // True when sent matches recorded once the frame numbers its data_json carries are the recorded ones.
    bool CarriesOnlyAnotherFrame(const TraceRecord& recorded, TraceRecord sent) const {
        if (recorded.frame == sent.frame || !sent.dataJson) return false;
        sent.dataJson = Kor::MockApp::WithNumberReplaced(*sent.dataJson, sent.frame, recorded.frame);
        Kor::MockApp::TraceComparer probe = comparer_;
        return probe.Compare(recorded, sent).empty();
    }

    // The next recorded sdk->app text, when it is the one the game sent (checked on a copy of the id map).
    const TraceLine* SameTextLater(const TraceRecord& sent) const {
        for (size_t i = next_; i < records_.size(); ++i) {
            if (records_[i].record.dir != TraceRecord::Dir::SdkToApp) continue;
            Kor::MockApp::TraceComparer probe = comparer_;
            return probe.Compare(records_[i].record, sent).empty() ? &records_[i] : nullptr;
        }
        return nullptr;
    }

    // Only stores the report, as this runs in the middle of a frame; RunReplay prints it once the
    // engine loop has ended.
    void Fail(const TraceLine& at, const std::string& what, const std::string& replayed) {
        report_ = "mockapp --replay: first difference at " + traceName_ + ":" + std::to_string(at.line) +
                  " (seq " + std::to_string(at.record.seq) + ", frame " + std::to_string(at.record.frame) +
                  "; replay frame " + std::to_string(eng::Time::frameCount()) + "): " + what +
                  "\n  recorded: " + at.text + "\n  replayed: " + replayed + "\n";
        failed_ = true;
    }

    std::vector<TraceLine> records_;
    std::vector<bool> insideCall_;  // per record: an answer given inside its command's call
    bool commandJustCame_ = false;  // inside the call of the game command just compared
    std::string traceName_, gameFolder_;
    Kor::MockApp::TraceComparer comparer_;
    size_t next_ = 0;
    bool failed_ = false;
    int compared_ = 0, fed_ = 0;
    int64_t crossed_ = 0;  // texts of this run, both ways: the seq of a replayed text
    long tailEnd_ = 0;
    std::string report_;
    std::string timingHint_;
};

}  // namespace

int RunReplay(const ReplayOptions& options) {
    std::ifstream in(options.tracePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "mockapp: cannot read the trace %s\n", options.tracePath.c_str());
        return kExitBadInput;
    }
    std::vector<TraceLine> lines;
    Kor::MockApp::TraceReadError error;
    std::optional<Kor::MockApp::TraceClock> recorded;
    if (!Kor::MockApp::ReadTrace(text.str(), lines, error, &recorded)) {
        std::fprintf(stderr, "mockapp --replay: %s:%d: %s\n", options.tracePath.c_str(), error.line,
                     error.message.c_str());
        return kExitBadInput;
    }
    Replayer replay(std::move(lines), options.tracePath, options.gameFolder);
    if (replay.size() == 0) {
        std::fprintf(stderr, "mockapp --replay: %s holds no app->sdk or sdk->app record\n",
                     options.tracePath.c_str());
        return kExitBadInput;
    }
    // The recording's step, or --fixed-step; a real-time recording (or one from before clocks were
    // recorded) replays one frame at its rate per frame.
    eng::FrameClock clock = options.clock;
    if (!options.clockGiven) {
        const int fps = recorded ? recorded->fps : options.fps;
        clock.step = recorded && recorded->fixed ? recorded->step : 1.0 / fps;
    }
    if (!recorded || !recorded->fixed)
        replay.SetTimingHint(
            recorded ? " (the recording ran in real time: record with --fixed-step for frames that hold)"
                     : " (the recording has no clock line: record with --fixed-step for frames that hold)");
    Kor::MockApp::MockAppTrace::SetClock({true, clock.step, static_cast<int>(std::lround(1.0 / clock.step))});
    std::unique_ptr<Kor::MockApp::TraceFileWriter> trace;
    if (!options.writeTracePath.empty()) {
        try {
            trace = std::make_unique<Kor::MockApp::TraceFileWriter>(options.writeTracePath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mockapp: %s\n", e.what());
            return kExitStartFailure;
        }
    }

    eng::Engine::Reset();
    eng::Application::setDataPath(options.dataPath);
    LuaConst::callBudgetSeconds() = options.luaCallBudget;
    Kor::MockApp::RegisterMockAppScenes();
    eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex);

    char bound[64];
    std::snprintf(bound, sizeof bound, "--max-seconds %g", options.maxSeconds);
    Watchdog::Start(options.maxSeconds, kExitMaxSeconds, bound);
    const double start = eng::Time::realtimeSinceStartup();
    bool listening = false, timedOut = false;
    eng::Engine::SetFrameClock(clock);
    eng::Engine::Run(options.fps, [&] {
        const long frame = eng::Time::frameCount();
        // The panel set its own listeners when it started (the first frame); the SDK's first text comes
        // later.
        if (!listening && frame >= 1) {
            replay.Listen();
            listening = true;
        }
        if (eng::Time::realtimeSinceStartup() - start > options.maxSeconds) {
            std::fprintf(stderr, "mockapp: --max-seconds %g exceeded\n", options.maxSeconds);
            timedOut = true;
            return true;
        }
        return listening && replay.Tick(frame);
    });
    std::fflush(stdout);
    if (timedOut) return kExitMaxSeconds;
    if (replay.failed()) {
        replay.Report(stderr);
        return kExitReplayDifference;
    }
    std::printf("mockapp --replay: %s matches: %d texts of the game compared, %d host texts fed\n",
                options.tracePath.c_str(), replay.compared(), replay.fed());
    return kExitOk;
}

}  // namespace mockapp
