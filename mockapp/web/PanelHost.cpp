/*
 * Joins the panel server, whose handlers run on its own threads, to the frame loop. QueuePress and
 * QueueEvent check a request and put it in actions_ under mutex_; Tick takes the queue on the main
 * thread, carries it out, and then publishes the scene snapshot and the network view. Trace
 * records and log lines reach the page through sinks that Start adds and Stop removes.
 */
#include "mockapp/web/PanelHost.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "mockapp/AppEvents.h"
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

constexpr size_t kMaxLogText = PanelLogFeed::kMaxText;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, so a NUL byte inside the text does not cut it short.
void Text(Writer& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// The app event templates, for the page's events form.
std::string PageData() {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("events");
    w.StartArray();
    for (const AppEventTemplate& e : AppEventTemplates()) {
        w.StartObject();
        w.Key("state");
        w.String(e.state);
        w.Key("payload");
        w.String(e.payload);
        w.Key("note");
        w.String(e.note);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A string member of a JSON object, or nullopt.
std::optional<std::string> StringMember(const rapidjson::Document& doc, const char* key) {
    // FindMember needs an object. The null document that ReadBody gives for a bad body ends here,
    // and the caller answers 400.
    if (!doc.IsObject()) return std::nullopt;
    auto it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString()) return std::nullopt;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The iterative parser keeps a deeply nested body from using up the stack.
rapidjson::Document ReadBody(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(body.c_str(), body.size());
    if (doc.HasParseError()) doc.SetNull();
    return doc;
}

}  // namespace

PanelHost::PanelHost(std::function<void(const std::string&)> press,
                     std::function<void(const std::string&, const std::string&)> raise)
    : press_(std::move(press)),
      raise_(std::move(raise)),
      server_(PanelServer::Options{"mockapp", PageData()}),
      log_(std::make_shared<PanelLogFeed>(server_)) {
    // These run on the server's threads, so they only check and queue; press_ and raise_ are left
    // to Tick.
    server_.Post("/api/press", [this](const std::string& body) { return QueuePress(body); });
    server_.Post("/api/event", [this](const std::string& body) { return QueueEvent(body); });
}

PanelServer::Reply PanelHost::QueuePress(const std::string& body) {
    const std::optional<std::string> name = StringMember(ReadBody(body), "button");
    if (!name) return {400, "expected {\"button\":NAME}"};
    const auto& names = MockAppLaunchGame::kButtonNames;
    // Only names from the panel's own list go on to press_.
    if (std::find(names.begin(), names.end(), *name) == names.end())
        return {404, "no button of the panel has that name"};
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(Action{*name, "", ""});
    // This confirms the queueing alone: the button's state is not checked here, and the press
    // comes in a later Tick.
    return {200, "{\"queued\":true}"};
}

PanelServer::Reply PanelHost::QueueEvent(const std::string& body) {
    const rapidjson::Document doc = ReadBody(body);
    const std::optional<std::string> state = StringMember(doc, "state"), json = StringMember(doc, "json");
    if (!state || !json) return {400, "expected {\"state\":STATE,\"json\":TEXT}"};
    // Checked before queueing, so the page gets the reason in the reply to its own request.
    if (std::string refused = AppEventRefusal(*state, *json); !refused.empty()) return {400, refused};
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(Action{"", *state, *json});
    return {200, "{\"queued\":true}"};
}

PanelHost::~PanelHost() {
    Stop();
}

bool PanelHost::Start(int port) {
    // The server comes first, so a failed start leaves no sinks behind.
    if (!server_.Start(port)) return false;
    traceSink_ = MockAppTrace::AddSink([this](const TraceRecord& r) {
        // The game state takes in every record, before log records are filtered out of what is
        // published.
        game_.OnRecord(r);
        if (r.dir == TraceRecord::Dir::Log) return;  // the log feed has the line already
        server_.Publish("trace", MockAppTrace::ToJsonLine(r));
    });
    logSink_ = eng::Log::AddSink(log_);
    // Publishes a first snapshot at once, so the page need not wait for the first Tick.
    server_.SetState(StateJson());
    net_.Tick(server_);
    return true;
}

// The destructor calls this again after an explicit Stop; the zeroed ids keep the sinks from being
// removed twice. They go before the server, so no trace record is published to a stopped one.
void PanelHost::Stop() {
    if (traceSink_) MockAppTrace::RemoveSink(traceSink_);
    if (logSink_) eng::Log::RemoveSink(logSink_);
    traceSink_ = logSink_ = 0;
    server_.Stop();
}

void PanelHost::Tick(bool clicks) {
    log_->Tick();
    if (clicks) {
        std::vector<Action> actions;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The lock is held for the swap alone, so requests can queue while the presses run;
            // what they add waits for the next Tick. With clicks false the queue stays as it is,
            // in order.
            actions.swap(actions_);
        }
        for (const Action& a : actions) {
            if (!a.button.empty())
                press_(a.button);
            else
                raise_(a.state, a.json);
        }
    }
    // Taken after the actions, so the snapshot shows what they changed in this frame.
    server_.SetState(StateJson());
    net_.Tick(server_);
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
        // A name with no object in the scene is still listed, with all three flags false. An
        // object without a Button component can be active and yet not found.
        eng::GameObject* go = eng::GameObject::Find(name);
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
    // Inferred from the count of web requests in flight, not from a state kept for the code
    // itself.
    w.Bool(eng::WebRequest::InFlightCount() > 0);
    w.EndObject();
    w.Key("watch");
    if (watch_) {
        const GameWatch::Status& s = watch_->status();
        w.StartObject();
        w.Key("folder");
        Text(w, s.folder);
        w.Key("phase");
        Text(w, s.phase);
        w.Key("message");
        // The message can quote an error line of the game or the compiler, so it is held to the
        // same limit as the log feed's text.
        Text(w, eng::LogLineText(s.message, kMaxLogText));
        w.Key("failed");
        w.Bool(s.failed);
        w.Key("reloads");
        w.Int(s.reloads);
        w.EndObject();
    } else {
        // The watch key is written even without a watcher, as null.
        w.Null();
    }
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace Kor::MockApp::Web
