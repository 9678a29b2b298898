/*
 * Joins the frame loop to the panel's web server. Start opens the server, then registers one sink
 * for trace records and one for log lines; both turn what they get into JSON and publish it as
 * numbered events. Tick takes the page's queued clicks, passes them to the press callback and then
 * publishes a fresh snapshot, so the snapshot already shows what the clicks changed. The game
 * shown in it comes from the trace records, while button states are looked up in the scene on each
 * call.
 */
#include "mockapp/web/PanelHost.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <thread>
#include <vector>

#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppLaunchGame.h"
#include "platform/engine/Button.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Time.h"
#include "platform/engine/WebRequest.h"

namespace Kor::MockApp::Web {

namespace {

constexpr size_t kMaxLogText = 8192;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length explicitly, so text with a zero byte inside is written whole instead of ending
// there.
void Text(Writer& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

const char* SeverityName(eng::LogSeverity severity) {
    switch (severity) {
        case eng::LogSeverity::Info:
            return "info";
        case eng::LogSeverity::Warning:
            return "warning";
        default:
            return "error";
    }
}

std::vector<std::string> ButtonNames() {
    return {MockAppLaunchGame::kButtonNames.begin(), MockAppLaunchGame::kButtonNames.end()};
}

}  // namespace

// Every log line to the page; lines of other threads carry the frame the loop was last in.
struct PanelHost::LogFeed final : eng::LogSink {
    explicit LogFeed(PanelServer& s) : server(s) {}
    // Runs on whichever thread logs. Only the thread that built the feed reads the engine's frame
    // counter; others use the atomic copy that Tick stores, so a worker logging during frame 120
    // reports 120.
    void Write(eng::LogSeverity severity, std::string_view message) override {
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        w.StartObject();
        w.Key("frame");
        w.Int64(std::this_thread::get_id() == mainThread ? eng::Time::frameCount() : frame.load());
        w.Key("severity");
        w.String(SeverityName(severity));
        w.Key("message");
        Text(w, eng::LogLineText(message, kMaxLogText));
        w.EndObject();
        server.Publish("log", std::string(buffer.GetString(), buffer.GetSize()));
    }
    PanelServer& server;
    // Taken when the feed is constructed, so the PanelHost must be built on the thread that later
    // calls Tick.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<long> frame{0};
};

PanelHost::PanelHost(std::function<void(const std::string&)> press)
    : press_(std::move(press)), server_(ButtonNames()), log_(std::make_shared<LogFeed>(server_)) {}

PanelHost::~PanelHost() {
    Stop();
}

// The sinks are added only once the server runs, so a failed start leaves nothing registered to
// undo.
bool PanelHost::Start(int port) {
    if (!server_.Start(port)) return false;
    traceSink_ = MockAppTrace::AddSink([this](const TraceRecord& r) {
        // The game tracker sees every record, log records included, before those are dropped from
        // the trace stream.
        game_.OnRecord(r);
        if (r.dir == TraceRecord::Dir::Log) return;  // the log feed has the line already
        server_.Publish("trace", MockAppTrace::ToJsonLine(r));
    });
    logSink_ = eng::Log::AddSink(log_);
    server_.SetState(StateJson());
    return true;
}

void PanelHost::Stop() {
    // Zero means not registered. Clearing the ids lets the destructor call Stop again after an
    // explicit Stop without removing a sink twice.
    if (traceSink_) MockAppTrace::RemoveSink(traceSink_);
    if (logSink_) eng::Log::RemoveSink(logSink_);
    traceSink_ = logSink_ = 0;
    server_.Stop();
}

void PanelHost::Tick(bool clicks) {
    log_->frame = eng::Time::frameCount();
    // With clicks false the queue is not emptied, so the presses stay in order for a later frame.
    if (clicks)
        for (const std::string& name : server_.TakePresses()) press_(name);
    server_.SetState(StateJson());
}

std::string PanelHost::StateJson() const {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("run");
    Text(w, server_.runId());
    w.Key("buttons");
    w.StartArray();
    for (const char* name : MockAppLaunchGame::kButtonNames) {
        eng::GameObject* go = eng::GameObject::Find(name);
        // An object without a Button gives found false, yet active can still be true, because it
        // is read from the object itself.
        eng::Button* button = go ? go->GetComponent<eng::Button>() : nullptr;
        w.StartObject();
        w.Key("name");
        w.String(name);
        w.Key("found");
        w.Bool(button != nullptr);
        w.Key("active");
        w.Bool(go && go->activeInHierarchy());
        w.Key("interactable");
        w.Bool(button && button->IsInteractable());
        w.EndObject();
    }
    w.EndArray();
    w.Key("game");
    w.StartObject();
    w.Key("mgId");
    w.Int64(game_.mgId());
    w.Key("button");
    w.Int(GameButtonIndex(game_.mgId()));
    w.Key("path");
    Text(w, game_.gamePath());
    w.Key("login");
    Text(w, game_.login());
    w.EndObject();
    w.Key("code");
    w.StartObject();
    w.Key("fetched");
    w.Bool(!MockAppCfg::kCode.empty());
    w.Key("fetching");
    w.Bool(eng::WebRequest::InFlightCount() > 0);
    w.EndObject();
    w.Key("watch");
    // Without a watcher the key is still written, as null, so the page can tell that case from an
    // idle watcher.
    if (watch_) {
        const GameWatch::Status& s = watch_->status();
        w.StartObject();
        w.Key("folder");
        Text(w, s.folder);
        w.Key("phase");
        Text(w, s.phase);
        w.Key("message");
        Text(w, eng::LogLineText(s.message, kMaxLogText));
        w.Key("failed");
        w.Bool(s.failed);
        w.Key("reloads");
        w.Int(s.reloads);
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace Kor::MockApp::Web
