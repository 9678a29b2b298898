#include "sdk/KorMGSDK.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/lua/DelegateFactory.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDKVersion.h"
#include "util/KorSocket.h"

namespace Kor::KorMGSDK {

void KorMGSDK::Awake() {
    KorLogger::Debug(kTag, "Awake");
    KorMGSDK* registered = mInstance.Get();
    if (!registered) {
        mInstance = eng::Handle<KorMGSDK>(this);
    } else if (registered != this) {
        eng::Destroy(gameObject());
    }
    KorLogger::Debug(kTag, "Awake DontDestroyOnLoad(gameObject);");
    eng::DontDestroyOnLoad(gameObject());
    // The entries are registered on the duplicate too; it is gone at the end of the frame.
    RegisterMessage(kEntryAppEvent,
                    [this](const eng::Value& v) { OnAppCustomCommandEvent(v.IsText() ? v.AsText() : ""); });
    RegisterMessage(kEntryCommandCallback, [this](const eng::Value& v) {
        OnGameCustomCommandCallback(v.IsText() ? v.AsText() : "");
    });
    InitSDK(this);
}

void KorMGSDK::Start() {
    KorLogger::Debug(kTag, "Start");
    // A duplicate is on its way out (its object is destroyed at the end of the frame) and changes nothing.
    if (mInstance.Get() != this) return;
    if (mFSTMG) mFSTMG->noitfyKorMGSDKGameObjectReady();
}

void KorMGSDK::Update() {
    KorSocket::Update();
}

void KorMGSDK::InitSDK(KorMGSDK* instance) {
    KorLogger::DebugFormat(kTag, "InitSDK mIsInited = {0}", mIsInited);
    if (mIsInited) return;
    mIsInited = true;
    mInstance = eng::Handle<KorMGSDK>(instance);
    luab::DelegateFactory::Init();
    mGameLauncher = CreateGameLauncherImpl();
    mFSTMG = std::make_unique<KorFSTMG>();
    mFSMAPP = std::make_unique<KorFSMAPP>();
}

namespace {

// Reads a host text before its debug line is written: reading registers the login code the text may carry,
// so the line shows it masked. A text that cannot be read is logged all the same before the error passes on.
template <class Model>
std::optional<Model> ReadThenLog(const std::string& json, std::string_view format) {
    std::optional<Model> model;
    try {
        model = eng::FromJson<Model>(json);
    } catch (...) {
        KorLogger::DebugFormat(KorMGSDK::kTag, format, json);
        throw;
    }
    KorLogger::DebugFormat(KorMGSDK::kTag, format, json);
    return model;
}

}  // namespace

void KorMGSDK::OnAppCustomCommandEvent(const std::string& json) {
    std::optional<AppCustomCommandEventModel> model =
        ReadThenLog<AppCustomCommandEventModel>(json, "OnAppCustomCommandEvent json = {0}");
    if (!model) {
        KorLogger::ErrorFormat(kTag, "OnAppCustomCommandEvent FromJson fail json={0}", json);
        return;
    }
    if (model->State() == FSMCommonState::kApp2MgStateNotifyLoadGame) HandleLoadGame(*model);
    if (mFSMAPP)
        mFSMAPP->OnAppCustomCommandEvent(*model);
    else
        KorLogger::Warn(kTag, "OnAppCustomCommandEvent mFSMAPP is null");
    if (model->State() == FSMCommonState::kApp2MgStateNotifyDestroyGame) HandleDestroyGame(*model);
}

void KorMGSDK::HandleLoadGame(const AppCustomCommandEventModel& model) {
    KorLogger::DebugFormat(kTag, "HandleLoadGame dataJson = {0}", model.DataJson());
    std::optional<LoadGameModel> load = eng::FromJson<LoadGameModel>(model.DataJson());
    if (!load) {
        KorLogger::ErrorFormat(kTag, "HandleLoadGame FromJson fail dataJson = {0}", model.DataJson());
        return;
    }
    if (mFSTMG) mFSTMG->HandleLoadGame(*load);
    // Held for the call: the launcher may hand the SDK a new launcher while it loads.
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    if (launcher) launcher->LoadGame(*load, gameObject());
}

void KorMGSDK::HandleDestroyGame(const AppCustomCommandEventModel& model) {
    KorLogger::DebugFormat(kTag, "HandleDestroyGame dataJson = {0}", model.DataJson());
    std::optional<DestroyGameModel> destroy = eng::FromJson<DestroyGameModel>(model.DataJson());
    if (!destroy) {
        KorLogger::ErrorFormat(kTag, "HandleDestroyGame FromJson fail dataJson = {0}", model.DataJson());
        return;
    }
    if (mFSTMG) mFSTMG->HandleDestroyGame(*destroy);
    std::shared_ptr<IGameLauncher> launcher = mGameLauncher;
    if (launcher) launcher->DestroyGame(*destroy);
}

void KorMGSDK::OnGameCustomCommandCallback(const std::string& json) {
    std::optional<GameCustomCommandCallbackModel> model =
        ReadThenLog<GameCustomCommandCallbackModel>(json, "OnGameCustomCommandCallback json = {0}");
    if (!model) {
        KorLogger::ErrorFormat(kTag, "OnGameCustomCommandCallback FromJson fail json={0}", json);
        return;
    }
    if (mFSTMG)
        mFSTMG->OnGameCustomCommandCallback(*model);
    else
        KorLogger::Warn(kTag, "OnGameCustomCommandCallback mFSTMG is null");
}

void KorMGSDK::SetGameLauncher(std::shared_ptr<IGameLauncher> launcher) {
    KorLogger::Debug(kTag, "SetGameLauncher");
    mGameLauncher = std::move(launcher);
}

const char* KorMGSDK::GetVersion() {
    return KorMGSDKVersion::kVersion;
}
const char* KorMGSDK::GetVersionAlias() {
    return KorMGSDKVersion::kVersionAlias;
}
void KorMGSDK::setLogLevel(int32_t level) {
    KorLogger::setLogLevel(level);
}

void KorMGSDK::setDebug(bool debug, GameCallback callback) {
    if (mFSTMG) mFSTMG->setDebug(debug, std::move(callback));
}
void KorMGSDK::mgLog(const eng::OptString& dataJson, GameCallback callback) {
    if (mFSTMG) mFSTMG->mgLog(dataJson, std::move(callback));
}
void KorMGSDK::expireCode(GameCallback callback) {
    if (mFSTMG) mFSTMG->expireCode(std::move(callback));
}
void KorMGSDK::login(GameCallback callback) {
    if (mFSTMG) mFSTMG->login(std::move(callback));
}
void KorMGSDK::getNetStatus(GameCallback callback) {
    if (mFSTMG) mFSTMG->getNetStatus(std::move(callback));
}
void KorMGSDK::getGameViewInfo(GameCallback callback) {
    if (mFSTMG) mFSTMG->getGameViewInfo(std::move(callback));
}
void KorMGSDK::getGameCfg(GameCallback callback) {
    if (mFSTMG) mFSTMG->getGameCfg(std::move(callback));
}
void KorMGSDK::vibrate(int32_t milliseconds, GameCallback callback) {
    if (mFSTMG) mFSTMG->vibrate(milliseconds, std::move(callback));
}
void KorMGSDK::getSDKInfo(GameCallback callback) {
    if (mFSTMG) mFSTMG->getSDKInfo(std::move(callback));
}
void KorMGSDK::getState(const eng::OptString& state, GameCallback callback) {
    if (mFSTMG) mFSTMG->getState(state, std::move(callback));
}
void KorMGSDK::notifyGameLoadStarted(GameCallback callback) {
    if (mFSTMG) mFSTMG->notifyGameLoadStarted(std::move(callback));
}
void KorMGSDK::notifyGameLoadCompleted(GameCallback callback) {
    if (mFSTMG) mFSTMG->notifyGameLoadCompleted(std::move(callback));
}
void KorMGSDK::notifyGameStarted(const eng::OptString& dataJson, GameCallback callback) {
    if (mFSTMG) mFSTMG->notifyGameStarted(dataJson, std::move(callback));
}
void KorMGSDK::notifyGameStateChange(const eng::OptString& state, const eng::OptString& dataJson,
                                     GameCallback callback) {
    if (mFSTMG) mFSTMG->notifyGameStateChange(state, dataJson, std::move(callback));
}
void KorMGSDK::notifyPlayerStateChange(const eng::OptString& userId, const eng::OptString& state,
                                       const eng::OptString& dataJson, GameCallback callback) {
    if (mFSTMG) mFSTMG->notifyPlayerStateChange(userId, state, dataJson, std::move(callback));
}

void KorMGSDK::setOnNotifyNetStatus(EventCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnNotifyNetStatus(std::move(callback));
}
void KorMGSDK::setOnUpdateCode(EventCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnUpdateCode(std::move(callback));
}
void KorMGSDK::setOnStateChange(StateChangeCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnStateChange(std::move(callback));
}
void KorMGSDK::setOnNotifyDestroyGame(EventCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnNotifyDestroyGame(std::move(callback));
}
void KorMGSDK::setOnPauseGame(EventCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnPauseGame(std::move(callback));
}
void KorMGSDK::setOnResumeGame(EventCallback callback) {
    if (mFSMAPP) mFSMAPP->setOnResumeGame(std::move(callback));
}

#if KOR_ANDROID

void KorMGSDK::SendAppCustomCommandEvent(const eng::OptString&) {
    KorLogger::Warn(kTag, "UNITY_ANDROID and UNITY_IOS not support SendAppCustomCommandEvent");
}

void KorMGSDK::SendGameCustomCommandCallback(const eng::OptString&) {
    KorLogger::Warn(kTag, "UNITY_ANDROID and UNITY_IOS not support SendGameCustomCommandCallback");
}

#else

void KorMGSDK::Deliver(const char* entry, const eng::OptString& json) {
    KorMGSDK* instance = mInstance.Get();
    if (!instance) {
        KorLogger::WarnFormat(kTag, "{0} no SDK component, dropped json = {1}", entry, json);
        return;
    }
    instance->gameObject()->SendMessage(entry, json ? eng::Value(*json) : eng::Value());
}

void KorMGSDK::SendAppCustomCommandEvent(const eng::OptString& json) {
    Deliver(kEntryAppEvent, json);
}

void KorMGSDK::SendGameCustomCommandCallback(const eng::OptString& json) {
    Deliver(kEntryCommandCallback, json);
}

#endif

void KorMGSDK::TestResetState() {
    mIsInited = false;
    mInstance.reset();
    mFSTMG.reset();
    mFSMAPP.reset();
    mGameLauncher.reset();
}

}  // namespace Kor::KorMGSDK
