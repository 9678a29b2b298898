/*
 * Turns each log line into a JSON record and publishes it as a "log" event, from whichever thread
 * wrote it.
 */
#include "mockapp/web/panel/PanelLogFeed.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/engine/LogOrigin.h"
#include "platform/engine/LogText.h"
#include "platform/engine/Time.h"

namespace Kor::MockApp::Web {

void PanelLogFeed::Write(eng::LogSeverity severity, std::string_view message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("frame");
    // The engine's frame counter is read only on the thread that built this feed; other threads
    // take the copy that Tick last stored in the atomic frame_, so their number can lag or still
    // be 0.
    w.Int64(std::this_thread::get_id() == mainThread_ ? eng::Time::frameCount() : frame_.load());
    w.Key("severity");
    const std::string_view word = eng::SeverityWord(severity);
    w.String(word.data(), static_cast<rapidjson::SizeType>(word.size()));
    w.Key("game");
    w.Bool(eng::LogFromGame());
    w.Key("message");
    const std::string text = eng::LogLineText(message, kMaxText);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    w.EndObject();
    server_.Publish("log", std::string(buffer.GetString(), buffer.GetSize()));
}

void PanelLogFeed::Tick() {
    frame_ = eng::Time::frameCount();
}

}  // namespace Kor::MockApp::Web
