#include "MockAppReplay.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "MockAppWatchdog.h"
#include "mockapp/MockAppScene.h"
#include "mockapp/MockAppTrace.h"
#include "mockapp/TraceReplay.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/OutsideJson.h"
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

constexpr int kExitOk = 0;
constexpr int kExitStartFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitMaxSeconds = 3;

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

class Replayer {
  public:
    Replayer(std::vector<TraceLine> lines, std::string traceName, std::string gameFolder)
        : traceName_(std::move(traceName)), gameFolder_(std::move(gameFolder)) {
        for (TraceLine& l : lines)
            if (l.record.dir != TraceRecord::Dir::Log && l.record.dir != TraceRecord::Dir::Net)
                records_.push_back(std::move(l));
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
                TraceRecord r;
                r.dir = TraceRecord::Dir::SdkToApp;
                r.name = MockAppTrace::kCallGameCommand;
                r.ctxId = ctxId;
                r.hasCmdParam = true;
                r.cmd = cmd;
                r.param = param;
                r.state = state;
                r.dataJson = dataJson;
                OnSent(r);
            },
            [this](int64_t ctxId, const std::string& state, const std::string& dataJson) {
                MockAppTrace::EventCallback(ctxId, state, dataJson);
                TraceRecord r;
                r.dir = TraceRecord::Dir::SdkToApp;
                r.name = MockAppTrace::kCallEventCallback;
                r.ctxId = ctxId;
                r.state = state;
                r.dataJson = dataJson;
                OnSent(r);
            });
    }

    // Once per frame, before it: feeds what is due, looks for missing texts; true when the replay is over.
    bool Tick(long frame) {
        if (failed_) return true;
        Pump(frame);
        if (failed_) return true;
        if (next_ < records_.size()) {
            const TraceLine& expected = records_[next_];
            if (expected.record.dir == TraceRecord::Dir::SdkToApp &&
                frame > expected.record.frame + kMissingFrames)
                Fail(expected,
                     "the game did not send this text (recorded at frame " +
                         std::to_string(expected.record.frame) + ", waited until frame " +
                         std::to_string(frame) + ")",
                     "(nothing)");
            return failed_;
        }
        if (tailEnd_ == 0) tailEnd_ = frame + kTailFrames;
        return frame >= tailEnd_;
    }

    void Report(std::FILE* out) const { std::fputs(report_.c_str(), out); }

  private:
    void Pump(long frame) {
        while (!failed_ && next_ < records_.size() &&
               records_[next_].record.dir == TraceRecord::Dir::AppToSdk &&
               records_[next_].record.frame <= frame) {
            const TraceLine& line = records_[next_++];  // before the feed: the game may answer inside it
            Feed(line.record);
        }
    }

    void Feed(const TraceRecord& r) {
        std::string json = *r.json;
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
            Fail(expected,
                 "the game sent a text where the recording has the host's " + expected.record.name +
                     " (recorded at frame " + std::to_string(expected.record.frame) + ")",
                 replayed);
            return;
        }
        std::string difference = comparer_.Compare(expected.record, sent);
        if (!difference.empty()) {
            Fail(expected, difference, replayed);
            return;
        }
        ++compared_;
        ++next_;
        Pump(eng::Time::frameCount());
    }

    void Fail(const TraceLine& at, const std::string& what, const std::string& replayed) {
        report_ = "mockapp --replay: first difference at " + traceName_ + ":" + std::to_string(at.line) +
                  " (seq " + std::to_string(at.record.seq) + ", frame " + std::to_string(at.record.frame) +
                  "; replay frame " + std::to_string(eng::Time::frameCount()) + "): " + what +
                  "\n  recorded: " + at.text + "\n  replayed: " + replayed + "\n";
        failed_ = true;
    }

    std::vector<TraceLine> records_;
    std::string traceName_, gameFolder_;
    Kor::MockApp::TraceComparer comparer_;
    size_t next_ = 0;
    bool failed_ = false;
    int compared_ = 0, fed_ = 0;
    int64_t crossed_ = 0;  // texts of this run, both ways: the seq of a replayed text
    long tailEnd_ = 0;
    std::string report_;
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
    if (!Kor::MockApp::ReadTrace(text.str(), lines, error)) {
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
