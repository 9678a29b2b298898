/*
 * Turns the host's JSON texts into models and hands them on: app events go to the event channel,
 * and those that load or destroy a game also go to the command channel and the launcher, while
 * command callbacks go to the command channel. Awake registers the component and its message
 * entries, and the first run of InitSDK fills SdkState. The static facade reads that state at each
 * call, so before InitSDK or after a reset its commands and event registrations do nothing.
 */
#include "sdk/KorMGSDK.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/lua/DelegateFactory.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDKVersion.h"
#include "sdk/ProcessState.h"
#include "util/KorSocket.h"

namespace Kor::KorMGSDK {

namespace {

// Kept apart from SdkState and left alone by the reset below, so an SDK that initialises again
// still finds its factory.
KorMGSDK::GameLauncherFactory& LauncherFactory() {
    static auto* factory = new KorMGSDK::GameLauncherFactory;  // lives until process exit
    return *factory;
}

const bool kStateResetRegistered = ProcessState::AddReset(ProcessState::kRankSdk, [] {
    SdkState& state = SdkState::Get();
    state.isInited = false;
    state.instance.reset();
    state.fstmg.reset();
    state.fsmapp.reset();
    state.gameLauncher.reset();
    state.commandIds = IDGenerator();
});

}  // namespace

SdkState& SdkState::Get() {
    static SdkState state;
    (void)kStateResetRegistered;
    return state;
}

// InitSDK reads the factory while isInited is false; one set later stays unused until a reset lets
// the SDK initialise again.
void KorMGSDK::SetGameLauncherFactory(GameLauncherFactory factory) {
    LauncherFactory() = std::move(factory);
}

void KorMGSDK::Awake() {
    KorLogger::Debug(kTag, "Awake");
    KorMGSDK* registered = SdkState::Get().instance.Get();
    // An empty handle means the role is free and this component takes it. Finding another
    // component there makes this one the duplicate, and it destroys its own object, not the
    // registered one.
    if (!registered) {
        SdkState::Get().instance = eng::Handle<KorMGSDK>(this);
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
    // For a duplicate this returns at the isInited check, so the registered instance stays.
    InitSDK(this);
}

void KorMGSDK::Start() {
    KorLogger::Debug(kTag, "Start");
    // A duplicate is on its way out (its object is destroyed at the end of the frame) and changes nothing.
    SdkState& state = SdkState::Get();
    if (state.instance.Get() != this) return;
    if (state.fstmg) state.fstmg->noitfyKorMGSDKGameObjectReady();
}

void KorMGSDK::Update() {
    KorSocket::Update();
}

void KorMGSDK::InitSDK(KorMGSDK* instance) {
    SdkState& state = SdkState::Get();
    KorLogger::DebugFormat(kTag, "InitSDK mIsInited = {0}", state.isInited);
    if (state.isInited) return;
    // Set before the factory runs, so an SDK component created by the factory does not start a
    // second initialisation.
    state.isInited = true;
    state.instance = eng::Handle<KorMGSDK>(instance);
    luab::DelegateFactory::Init();
    const GameLauncherFactory& factory = LauncherFactory();
    // Calling an empty std::function would throw, hence the test. Without a factory the launcher
    // stays null, and load and destroy events reach the two channels alone. The channels are made
    // after this line, so FSTMG() and FSMAPP() still give null while the factory runs.
    state.gameLauncher = factory ? factory() : nullptr;
    state.fstmg = std::make_unique<KorFSTMG>();
    state.fsmapp = std::make_unique<KorFSMAPP>();
}

namespace {

// Reads a host text before its debug line is written: reading registers the login code the text may carry,
// so the line shows it masked. A text that cannot be read is logged all the same before the error passes on.
template <class Model>
std::optional<Model> ReadThenLog(const std::string& json, std::string_view format) {
    std::optional<Model> model;
    try {
        // Reading can fail in two ways: an exception, logged below and passed on, or an empty
        // result, which the caller reports.
        model = eng::FromJson<Model>(json);
    } catch (...) {
        KorLogger::DebugFormat(KorMGSDK::kTag, format, json);
        throw;
    }
    KorLogger::DebugFormat(KorMGSDK::kTag, format, json);
    return model;
}

}  // namespace

// The order around the event channel matters: a load reaches the launcher before the channel sees
// the event, a destroy reaches it afterwards. Load data that reads as empty is logged and the
// event still goes to the channel, but an exception from the launcher ends the handling before
// that.
void KorMGSDK::OnAppCustomCommandEvent(const std::string& json) {
    std::optional<AppCustomCommandEventModel> model =
        ReadThenLog<AppCustomCommandEventModel>(json, "OnAppCustomCommandEvent json = {0}");
    if (!model) {
        KorLogger::ErrorFormat(kTag, "OnAppCustomCommandEvent FromJson fail json={0}", json);
        return;
    }
    if (model->State() == FSMCommonState::kApp2MgStateNotifyLoadGame) HandleLoadGame(*model);
    if (KorFSMAPP* fsmapp = FSMAPP())
        fsmapp->OnAppCustomCommandEvent(*model);
    else
        KorLogger::Warn(kTag, "OnAppCustomCommandEvent mFSMAPP is null");
    if (model->State() == FSMCommonState::kApp2MgStateNotifyDestroyGame) HandleDestroyGame(*model);
}

// The event carries its data as a JSON text of its own, so a second parse is needed here. The
// command channel is told first and already knows of the load when the launcher's LoadGame runs.
void KorMGSDK::HandleLoadGame(const AppCustomCommandEventModel& model) {
    KorLogger::DebugFormat(kTag, "HandleLoadGame dataJson = {0}", model.DataJson());
    std::optional<LoadGameModel> load = eng::FromJson<LoadGameModel>(model.DataJson());
    if (!load) {
        KorLogger::ErrorFormat(kTag, "HandleLoadGame FromJson fail dataJson = {0}", model.DataJson());
        return;
    }
    if (KorFSTMG* fstmg = FSTMG()) fstmg->HandleLoadGame(*load);
    // Held for the call: the launcher may hand the SDK a new launcher while it loads.
    std::shared_ptr<IGameLauncher> launcher = SdkState::Get().gameLauncher;
    if (launcher) launcher->LoadGame(*load, gameObject());
}

void KorMGSDK::HandleDestroyGame(const AppCustomCommandEventModel& model) {
    KorLogger::DebugFormat(kTag, "HandleDestroyGame dataJson = {0}", model.DataJson());
    std::optional<DestroyGameModel> destroy = eng::FromJson<DestroyGameModel>(model.DataJson());
    if (!destroy) {
        KorLogger::ErrorFormat(kTag, "HandleDestroyGame FromJson fail dataJson = {0}", model.DataJson());
        return;
    }
    if (KorFSTMG* fstmg = FSTMG()) fstmg->HandleDestroyGame(*destroy);
    // The copied pointer keeps the launcher alive if SetGameLauncher replaces it during
    // DestroyGame.
    std::shared_ptr<IGameLauncher> launcher = SdkState::Get().gameLauncher;
    if (launcher) launcher->DestroyGame(*destroy);
}

void KorMGSDK::OnGameCustomCommandCallback(const std::string& json) {
    std::optional<GameCustomCommandCallbackModel> model =
        ReadThenLog<GameCustomCommandCallbackModel>(json, "OnGameCustomCommandCallback json = {0}");
    if (!model) {
        KorLogger::ErrorFormat(kTag, "OnGameCustomCommandCallback FromJson fail json={0}", json);
        return;
    }
    if (KorFSTMG* fstmg = FSTMG())
        fstmg->OnGameCustomCommandCallback(*model);
    else
        KorLogger::Warn(kTag, "OnGameCustomCommandCallback mFSTMG is null");
}

void KorMGSDK::SetGameLauncher(std::shared_ptr<IGameLauncher> launcher) {
    KorLogger::Debug(kTag, "SetGameLauncher");
    SdkState::Get().gameLauncher = std::move(launcher);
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

// Makes one forwarding method for each row of the command table, using op, params and args and
// ignoring the other columns. A call made while there is no channel is dropped without a log line.
#define KOR_MGSDK_DEFINE_COMMAND(op, params, args, logged, cmd, param, state, payload) \
    void KorMGSDK::op(KOR_FACADE_PARAMS params) {                                      \
        if (KorFSTMG* fstmg = FSTMG()) fstmg->op(KOR_FACADE_FORWARD args);             \
    }
KOR_FACADE_COMMANDS(KOR_MGSDK_DEFINE_COMMAND)
#undef KOR_MGSDK_DEFINE_COMMAND

#define KOR_MGSDK_DEFINE_EVENT(op, kind)                                   \
    void KorMGSDK::op(kind callback) {                                     \
        if (KorFSMAPP* fsmapp = FSMAPP()) fsmapp->op(std::move(callback)); \
    }
KOR_FACADE_EVENTS(KOR_MGSDK_DEFINE_EVENT)
#undef KOR_MGSDK_DEFINE_EVENT

#if KOR_ANDROID

void KorMGSDK::SendAppCustomCommandEvent(const eng::OptString&) {
    KorLogger::Warn(kTag, "UNITY_ANDROID and UNITY_IOS not support SendAppCustomCommandEvent");
}

void KorMGSDK::SendGameCustomCommandCallback(const eng::OptString&) {
    KorLogger::Warn(kTag, "UNITY_ANDROID and UNITY_IOS not support SendGameCustomCommandCallback");
}

#else

// An absent json travels as an empty eng::Value, not as an empty text. Without a registered
// component the text is logged and dropped, not kept for later.
void KorMGSDK::Deliver(const char* entry, const eng::OptString& json) {
    KorMGSDK* instance = Instance();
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

}  // namespace Kor::KorMGSDK
