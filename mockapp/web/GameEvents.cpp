/*
 * Turns raw protocol trace records into typed game events and folds those into the current game's
 * id, folder and login. ReadGameEvent classifies a record by direction, call name and state;
 * LoadedGame::OnRecord applies the result to its fields, so records must reach it in the order
 * they happened. GameButtonIndex then ties a game id to its panel button.
 */
#include "mockapp/web/GameEvents.h"

#include <rapidjson/document.h>

#include "mockapp/MockAppCfg.h"
#include "platform/engine/OutsideJson.h"
#include "sdk/FSMCommonState.h"

namespace Kor::MockApp::Web {

namespace {

using KorMGSDK::FSMCommonState;

// A missing member and one that is not a string both read as "". The value must be an object,
// which both callers check first.
std::string StringMember(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace

// Records from the SDK are told apart by name and the record's own state; those from the app need
// their JSON parsed, as the state sits inside it. Whatever matches nothing gives nullopt, so
// callers can pass in every record unfiltered.
std::optional<GameEvent> ReadGameEvent(const TraceRecord& r) {
    GameEvent e;
    if (r.dir == TraceRecord::Dir::SdkToApp) {
        const std::string state = r.state.value_or("");
        if (r.name == MockAppTrace::kCallEventCallback) {
            if (state == FSMCommonState::kApp2MgStateNotifyLoadGame)
                e.kind = GameEvent::Kind::LoadAnswered;
            else if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame)
                e.kind = GameEvent::Kind::DestroyAnswered;
            else
                return std::nullopt;
            return e;
        }
        if (r.name == MockAppTrace::kCallGameCommand && state == FSMCommonState::kMg2AppStateLogin) {
            e.kind = GameEvent::Kind::LoginAsked;
            return e;
        }
        return std::nullopt;
    }
    if (r.dir != TraceRecord::Dir::AppToSdk || !r.json) return std::nullopt;
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, *r.json) || !doc.IsObject()) return std::nullopt;
    const std::string state = StringMember(doc, "state");
    if (r.name == MockAppTrace::kEntryCommandCallback) {
        if (state != FSMCommonState::kMg2AppStateLogin) return std::nullopt;
        e.kind = GameEvent::Kind::LoginAnswered;
        auto ok = doc.FindMember("is_success");
        // A missing or non-boolean is_success counts as a failed login.
        e.ok = ok != doc.MemberEnd() && ok->value.IsBool() && ok->value.GetBool();
        return e;
    }
    if (r.name != MockAppTrace::kEntryAppEvent) return std::nullopt;
    if (state == FSMCommonState::kApp2MgStateNotifyLoadGame)
        e.kind = GameEvent::Kind::Load;
    else if (state == FSMCommonState::kApp2MgStateNotifyDestroyGame)
        e.kind = GameEvent::Kind::Destroy;
    else
        return std::nullopt;
    // data_json is JSON text inside a JSON string, hence a second parse. If it cannot be read, the
    // event still counts, with mgId 0 and an empty gamePath.
    rapidjson::Document data;
    const std::string dataJson = StringMember(doc, "data_json");
    if (eng::ParseOutsideJson(data, dataJson) && data.IsObject()) {
        auto id = data.FindMember("mgId");
        if (id != data.MemberEnd() && id->value.IsInt64()) e.mgId = id->value.GetInt64();
        e.gamePath = StringMember(data, "gamePath");
    }
    return e;
}

void LoadedGame::OnRecord(const TraceRecord& r) {
    std::optional<GameEvent> e = ReadGameEvent(r);
    if (!e) return;
    switch (e->kind) {
        case GameEvent::Kind::Load:
            mgId_ = e->mgId;
            gamePath_ = e->gamePath;
            login_ = "none";
            break;
        case GameEvent::Kind::Destroy:
            mgId_ = 0;
            login_ = "none";
            break;
        case GameEvent::Kind::LoginAsked:
            login_ = "asked";
            break;
        case GameEvent::Kind::LoginAnswered:
            login_ = e->ok ? "logged in" : "failed";
            break;
        // The load and destroy answers change nothing: the id already moved when the event was
        // sent.
        default:
            break;
    }
}

int GameButtonIndex(int64_t mgId) {
    if (mgId == MockAppCfg::kMgId1) return 1;
    if (mgId == MockAppCfg::kMgId2) return 2;
    if (mgId == MockAppCfg::kMgId3) return 3;
    if (mgId == MockAppCfg::kMgId4) return 4;
    return 0;
}

}  // namespace Kor::MockApp::Web
