#include "mockapp/MockAppLaunchGame.h"

#include <filesystem>
#include <system_error>

#include "launchers/GameLauncherImpl.h"
#include "mockapp/MockAppCfg.h"
#include "mockapp/MockAppHttpAPI.h"
#include "mockapp/MockAppKorFSTAPP.h"
#include "mockapp/MockAppTrace.h"
#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "platform/lua/DelegateFactory.h"
#include "sdk/DestroyGameModel.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/LoadGameModel.h"
#include "sdk/NativeBridge.h"
#include "sdk/UnityFrameworkType.h"
#include "util/KorSocket.h"

namespace Kor::MockApp {

using KorMGSDK::FSMCommonState;
using KorMGSDK::KorLogger;
using KorMGSDK::UnityFrameworkType;

namespace {

// The error_code overload reports a missing or unreadable path as false instead of throwing. A
// directory of that name is false too.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The order matters: SetupUI creates _korFSMMG, and the listeners installed by SetupLogic drop
// commands while it is missing.
void MockAppLaunchGame::Start() {
    KorLogger::Debug(kTag, "Start");
    SetupKorMGSDK();
    SetupUI();
    SetupLogic();
}

void MockAppLaunchGame::Update() {
    KorSocket::Update();
}

void MockAppLaunchGame::OnDestroy() {
    OnDestroyMG(MockAppCfg::kMgId1);
    // Buttons are separate objects and may be destroyed before the panel, so each handle is tested
    // first. Where the button still exists, the listener is removed by the id that AddListener
    // returned.
    for (auto& [button, id] : mBound)
        if (eng::Button* b = button.Get()) b->onClick.RemoveListener(id);
    mBound.clear();
}

void MockAppLaunchGame::SetupKorMGSDK() {
    gameObject()->AddComponent<KorMGSDK::KorMGSDK>();
    KorLogger::Debug(kTag, "SetupLogic call DelegateFactory.Init();");
    // Done before the launcher is handed over, so the delegates are set up by the time the SDK is
    // able to launch a game.
    luab::DelegateFactory::Init();
    KorMGSDK::KorMGSDK::SetGameLauncher(std::make_shared<KorMGSDK::GameLauncherImpl>());
}

// Connects one button to one action. A missing object and an object without a Button both end in a
// log line and a return, so one absent button doesn't keep the rest from being bound.
void MockAppLaunchGame::Bind(const char* name, void (MockAppLaunchGame::*action)()) {
    eng::GameObject* go = eng::GameObject::Find(name);
    eng::Button* button = go ? go->GetComponent<eng::Button>() : nullptr;
    if (!button) {
        KorLogger::ErrorFormat(kTag, "SetupUI button not found name = {0}", name);
        return;
    }
    // The listener lives in the button, not in the panel. With a weak handle a click after the
    // panel is gone does nothing; a captured this would dangle.
    eng::Handle<MockAppLaunchGame> self(this);
    int id = button->onClick.AddListener([self, action] {
        if (MockAppLaunchGame* panel = self.Get()) (panel->*action)();
    });
    mBound.emplace_back(eng::Handle<eng::Button>(button), id);
}

// Lists names in binding order. A button that was not found was not stored, and one destroyed
// since is skipped, so with one of 28 buttons absent the result has 27 names.
std::vector<std::string> MockAppLaunchGame::BoundButtons() const {
    std::vector<std::string> names;
    for (const auto& [button, id] : mBound)
        if (eng::Button* b = button.Get()) names.push_back(b->name());
    return names;
}

// Call once: a second call would keep the existing _korFSMMG but add another listener to each
// button, and a click would then run its action twice.
void MockAppLaunchGame::SetupUI() {
    if (!_korFSMMG) _korFSMMG = std::make_unique<MockAppKorFSMMG>(this);
    using Action = void (MockAppLaunchGame::*)();
    // Matched to kButtonNames by position: entry 0 is LoadMG1, entry 8 is OnShow, entry 27 is the
    // last. Insert or move an action together with its name, or buttons will run the wrong one.
    static constexpr std::array<Action, 28> kActions = {
        &MockAppLaunchGame::LoadMG1,
        &MockAppLaunchGame::DestroyMG1,
        &MockAppLaunchGame::LoadMG2,
        &MockAppLaunchGame::DestroyMG2,
        &MockAppLaunchGame::LoadMG3,
        &MockAppLaunchGame::DestroyMG3,
        &MockAppLaunchGame::LoadMG4,
        &MockAppLaunchGame::DestroyMG4,
        &MockAppLaunchGame::OnShow,
        &MockAppLaunchGame::SelfInTrue,
        &MockAppLaunchGame::SelfInFalse,
        &MockAppLaunchGame::SelfReadyTrue,
        &MockAppLaunchGame::SelfReadyFalse,
        &MockAppLaunchGame::SelfPlayingTrue,
        &MockAppLaunchGame::SelfPlayingFalse,
        &MockAppLaunchGame::OnAppCommonSelfCaptain,
        &MockAppLaunchGame::OnAppCommonSelfKick,
        &MockAppLaunchGame::OnAppCommonSelfEnd,
        &MockAppLaunchGame::SelfTextHit,
        &MockAppLaunchGame::BgMusicTrue,
        &MockAppLaunchGame::BgMusicFalse,
        &MockAppLaunchGame::SoundTrue,
        &MockAppLaunchGame::SoundFalse,
        &MockAppLaunchGame::VibrateTrue,
        &MockAppLaunchGame::VibrateFalse,
        &MockAppLaunchGame::OnAppCommonGameSoundVolume,
        &MockAppLaunchGame::OnAppCommonGameSettingSelectInfo,
        &MockAppLaunchGame::OnAppCommonGameAddAiPlayers,
    };
    // The names set the bound of the loop, so there must not be more of them than the 28 actions.
    for (size_t i = 0; i < kButtonNames.size(); ++i) Bind(kButtonNames[i], kActions[i]);
}

void MockAppLaunchGame::SetupLogic() {
    eng::Handle<MockAppLaunchGame> self(this);
    KorMGSDK::OnSendGameCustomCommandListener onCommand = [self](int64_t ctxId, const std::string& cmd,
                                                                 const std::string& param,
                                                                 const std::string& state,
                                                                 const std::string& dataJson) {
        // Traced before the panel is checked, so commands that are then dropped show up in the
        // trace as well.
        MockAppTrace::GameCommand(ctxId, cmd, param, state, dataJson);
        MockAppLaunchGame* panel = self.Get();
        // The bridge may still call after the panel is destroyed. Such a command gets a warning in
        // the log and no answer.
        if (!panel || !panel->_korFSMMG) {
            KorLogger::WarnFormat(kTag,
                                  "OnSendGameCustomCommandListener no panel, dropped ctxId = {0} state = {1}",
                                  ctxId, state);
            return;
        }
        panel->_korFSMMG->OnSendGameCustomCommandEvent(ctxId, cmd, param, state, dataJson);
    };
    KorMGSDK::OnSendAppCustomCommandEventCallbackListener onAnswer =
        [self](int64_t ctxId, const std::string& state, const std::string& dataJson) {
            MockAppTrace::EventCallback(ctxId, state, dataJson);
            if (MockAppLaunchGame* panel = self.Get(); panel && panel->_korFSMMG)
                panel->_korFSMMG->OnSendAppCustomCommandEventCallback(ctxId, state, dataJson);
        };
    KorMGSDK::NativeBridge::SetListeners(std::move(onCommand), std::move(onAnswer));
}

std::string MockAppLaunchGame::GamePathOf(int64_t mgId) {
    if (mgId == MockAppCfg::kMgId2) return eng::Application::dataPath() + kGamePath2;
    if (mgId == MockAppCfg::kMgId3) return eng::Application::dataPath() + kGamePath3;
    if (mgId == MockAppCfg::kMgId4) return eng::Application::dataPath() + kGamePath4;
    return sGameFolder.empty() ? eng::Application::dataPath() + kGamePath1 : sGameFolder;
}

int32_t MockAppLaunchGame::FrameworkTypeOf(const std::string& gamePath) {
    if (!FileExists(gamePath + "/main.lua") && FileExists(gamePath + "/main.dll.bytes"))
        return UnityFrameworkType::kTypeILRuntime;
    return UnityFrameworkType::kTypeTolua;
}

void MockAppLaunchGame::LoadMG1() {
    OnLoadMG(MockAppCfg::kMgId1, GamePathOf(MockAppCfg::kMgId1));
}
void MockAppLaunchGame::DestroyMG1() {
    OnDestroyMG(MockAppCfg::kMgId1);
}
void MockAppLaunchGame::LoadMG2() {
    OnLoadMG(MockAppCfg::kMgId2, GamePathOf(MockAppCfg::kMgId2));
}
void MockAppLaunchGame::DestroyMG2() {
    OnDestroyMG(MockAppCfg::kMgId2);
}
void MockAppLaunchGame::LoadMG3() {
    OnLoadMG(MockAppCfg::kMgId3, GamePathOf(MockAppCfg::kMgId3));
}
void MockAppLaunchGame::DestroyMG3() {
    OnDestroyMG(MockAppCfg::kMgId3);
}
void MockAppLaunchGame::LoadMG4() {
    OnLoadMG(MockAppCfg::kMgId4, GamePathOf(MockAppCfg::kMgId4));
}
void MockAppLaunchGame::DestroyMG4() {
    OnDestroyMG(MockAppCfg::kMgId4);
}

// The root is looked up on the first click and its handle kept, so the click that shows it again
// needs no lookup of a hidden object. If it isn't found, nothing happens and the next click tries
// again.
void MockAppLaunchGame::OnShow() {
    if (!rootObj) rootObj = eng::Handle<eng::GameObject>(eng::GameObject::Find(kRootPath));
    if (eng::GameObject* root = rootObj.Get()) root->SetActive(!root->activeSelf());
}

// Needs _korFSMMG, which is used unchecked; SetupUI creates it before it binds the buttons that
// lead here.
void MockAppLaunchGame::OnLoadMG(int64_t mgId, const std::string& gamePath) {
    if (_korFSMMG->getCurrentMgId() > 0) {
        KorLogger::Debug(kTag, kLoadRefused);
        return;
    }
    KorLogger::Debug(kTag, "OnLoadMG");
    eng::Handle<MockAppLaunchGame> self(this);
    // The path is captured by copy because callers pass a temporary string, which is gone by the
    // time the code arrives.
    StartCoroutine(MockAppHttpAPI::getCode([self, mgId, gamePath](int32_t retCode, const std::string& code) {
        if (MockAppLaunchGame* panel = self.Get()) panel->OnLoadMGCodeArrived(mgId, gamePath, retCode, code);
    }));
}

void MockAppLaunchGame::OnLoadMGCodeArrived(int64_t mgId, const std::string& gamePath, int32_t retCode,
                                            const std::string& code) {
    if (retCode != 0 || code.empty()) {
        KorLogger::ErrorFormat(kTag, "OnLoadMG getCode fail retCode = {0}", retCode);
        return;
    }
    MockAppCfg::kCode = code;
    KorLogger::DebugFormat(kTag, "OnLoadMG getCode code = {0}", eng::RedactValue(code));
    KorLogger::DebugFormat(kTag, "OnLoadMG GamePath = {0}", gamePath);
    const int32_t type = FrameworkTypeOf(gamePath);
    eng::Log::Info("tframeworkType___" + std::to_string(type));
    std::string json = KorMGSDK::LoadGameModel(mgId, type, gamePath).ToJson();
    _korFSMMG->setCurrentMgId(mgId);
    MockAppKorFSTAPP::notifyStateChange(FSMCommonState::kApp2MgStateNotifyLoadGame, json);
}

void MockAppLaunchGame::OnDestroyMG(int64_t mgId) {
    KorLogger::Debug(kTag, "OnDestroyMG");
    // The game's own folder and framework type, as its load names them, so that its Quit sees where and
    // what it is.
    const std::string gamePath = GamePathOf(mgId);
    std::string json = KorMGSDK::DestroyGameModel(mgId, FrameworkTypeOf(gamePath), gamePath).ToJson();
    if (_korFSMMG) _korFSMMG->setCurrentMgId(0);
    MockAppKorFSTAPP::notifyStateChange(FSMCommonState::kApp2MgStateNotifyDestroyGame, json);
}

// The pattern of the event methods below: fill the model, write it as JSON, send it under a fixed
// state name. The game matches on that name, so it must not change alone.
void MockAppLaunchGame::OnAppCommonSelfIn(bool isIn) {
    KorLogger::DebugFormat(kTag, "OnAppCommonSelfIn isIn = {0}", isIn);
    AppCommonSelfInModel model;
    model.isIn = isIn;
    MockAppKorFSTAPP::notifyStateChange("app_common_self_in", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonSelfReady(bool isReady) {
    KorLogger::DebugFormat(kTag, "OnAppCommonSelfReady isReady = {0}", isReady);
    AppCommonSelfReadyModel model;
    model.isReady = isReady;
    MockAppKorFSTAPP::notifyStateChange("app_common_self_ready", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonSelfPlaying(bool isPlaying) {
    KorLogger::DebugFormat(kTag, "OnAppCommonSelfPlaying isPlaying = {0}", isPlaying);
    AppCommonSelfPlayingModel model;
    model.isPlaying = isPlaying;
    // The two report values go along when isPlaying is false as well.
    model.reportGameInfoExtras = MockAppCfg::kReportGameInfoExtras;
    model.reportGameInfoKey = MockAppCfg::kReportGameInfoKey;
    MockAppKorFSTAPP::notifyStateChange("app_common_self_playing", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonSelfCaptain() {
    KorLogger::Debug(kTag, "OnAppCommonSelfCaptain");
    AppCommonSelfCaptainModel model;
    // Read from the configuration at the click, so a changed value counts from the next click on.
    model.curCaptainUID = MockAppCfg::kCurCaptainUID;
    MockAppKorFSTAPP::notifyStateChange("app_common_self_captain", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonSelfKick() {
    KorLogger::Debug(kTag, "OnAppCommonSelfKick");
    AppCommonSelfKickModel model;
    model.kickedUID = MockAppCfg::kKickedUID;
    MockAppKorFSTAPP::notifyStateChange("app_common_self_kick", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonSelfEnd() {
    KorLogger::Debug(kTag, "OnAppCommonSelfEnd");
    // The event has no fields, but an empty object keeps its data parseable as JSON.
    MockAppKorFSTAPP::notifyStateChange("app_common_self_end", "{}");
}

void MockAppLaunchGame::OnAppCommonSelfTextHit(bool isHit) {
    KorLogger::DebugFormat(kTag, "OnAppCommonSelfTextHit isHit = {0}", isHit);
    AppCommonSelfTextHitModel model;
    model.isHit = true;
    model.keyWord = "keyWord";
    model.text = "this is my keyWord";
    model.wordType = "text";
    MockAppKorFSTAPP::notifyStateChange(kStateSelfTextHit, model.ToJson());
}

void MockAppLaunchGame::OnAppCommonOpenBgMusic(bool isOpen) {
    KorLogger::DebugFormat(kTag, "OnAppCommonOpenBgMusic isOpen = {0}", isOpen);
    AppCommonOpenBgMusicModel model;
    model.isOpen = isOpen;
    MockAppKorFSTAPP::notifyStateChange("app_common_open_bg_music", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonOpenSound(bool isOpen) {
    KorLogger::DebugFormat(kTag, "OnAppCommonOpenSound isOpen = {0}", isOpen);
    AppCommonOpenSoundModel model;
    model.isOpen = isOpen;
    MockAppKorFSTAPP::notifyStateChange("app_common_open_sound", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonOpenVibrate(bool isOpen) {
    KorLogger::DebugFormat(kTag, "OnAppCommonOpenVibrate isOpen = {0}", isOpen);
    AppCommonOpenVibrateModel model;
    model.isOpen = isOpen;
    MockAppKorFSTAPP::notifyStateChange("app_common_open_vibrate", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonGameSoundVolume() {
    KorLogger::Debug(kTag, "OnAppCommonGameSoundVolume");
    AppCommonGameSoundVolumeModel model;
    // A fixed value, so repeated clicks send the same event. It differs from the 100 that KorMGCfg
    // starts with.
    model.volume = 90;
    MockAppKorFSTAPP::notifyStateChange("app_common_game_sound_volume", model.ToJson());
}

void MockAppLaunchGame::OnAppCommonGameSettingSelectInfo() {
    KorLogger::Debug(kTag, "OnAppCommonGameSettingSelectInfo");
    // Sent as a ready-made text with no model in between, so the constant itself has to be valid
    // JSON.
    MockAppKorFSTAPP::notifyStateChange("app_common_game_setting_select_info", kGameSettingSelectInfoJson);
}

void MockAppLaunchGame::OnAppCommonGameAddAiPlayers() {
    KorLogger::Debug(kTag, "OnAppCommonGameAddAiPlayers");
    AppCommonGameAddAiPlayersModel model;
    // The braces fill the player's members by position, so the four values must keep the order in
    // which that type declares them.
    model.aiPlayers.push_back({"bot1111", MockAppCfg::RobotPictureUrl(1), "bot1", "male"});
    model.aiPlayers.push_back({"bot2222", MockAppCfg::RobotPictureUrl(2), "bot2", "female"});
    // Set once for the whole list, not per player.
    model.isReady = 1;
    MockAppKorFSTAPP::notifyStateChange("app_common_game_add_ai_players", model.ToJson());
}

}  // namespace Kor::MockApp
