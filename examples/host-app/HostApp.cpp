// The host of examples/host-app, built as a shared library with the runtime linked in (as an engine's plugin
// or an Android app's library would hold it): it puts the SDK component on an engine object, answers every
// game command with success one frame after it came (as a host that answers from its own loop), loads the Lua
// game, and runs frames until the game has answered: the SDK answered the load event and the game sent
// commands of its own. Then it destroys the game.
#include "HostApp.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "launchers/GameLauncherImpl.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/lua/DelegateFactory.h"
#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/FSMCommonState.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/GameModels.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/RetCode.h"
#include "sdk/UnityFrameworkType.h"

namespace {

using namespace Kor::KorMGSDK;

constexpr int64_t kMgId = 1;

struct Host {
    std::deque<std::string> answers;  // answers to the game's commands, sent on the next frame
    int commands = 0;                 // commands of the game (the SDK's own ready notice left out)
    bool loadAnswered = false, destroySent = false, destroyed = false;
    long destroyBy = 0;
    int64_t nextEventId = 1;

    void Raise(const char* state, const std::string& data) {
        KorMGSDK::SendAppCustomCommandEvent(AppCustomCommandEventModel(nextEventId++, state, data).ToJson());
    }
};

}  // namespace

int RunHostApp(const std::string& game, long maxFrames) {
    // The launcher dispatcher is wired before the first SDK component exists.
    RegisterGameLauncher();
    Host host;
    NativeBridge::SetListeners(
        [&host](int64_t ctxId, const std::string&, const std::string&, const std::string& state,
                const std::string&) {
            if (state != FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady) ++host.commands;
            if (state == FSMCommonState::kMg2AppStateGameDestroyCompleted) host.destroyed = true;
            host.answers.push_back(
                GameCustomCommandCallbackModel(ctxId, true, state, RetCode::kSuccessJson).ToJson());
        },
        [&host](int64_t, const std::string& state, const std::string& dataJson) {
            std::printf("host_app: the SDK answered %s: %s\n", state.c_str(), dataJson.c_str());
            if (state == FSMCommonState::kApp2MgStateNotifyLoadGame) host.loadAnswered = true;
        });

    eng::GameObject* object = eng::GameObject::Create("KorHost");
    object->AddComponent<KorMGSDK>();
    eng::DontDestroyOnLoad(object);
    luab::DelegateFactory::Init();
    KorMGSDK::SetGameLauncher(std::make_shared<GameLauncherImpl>());

    bool answered = false;
    eng::Engine::Run(60, [&] {
        const long frame = eng::Time::frameCount();
        while (!host.answers.empty()) {
            std::string json = std::move(host.answers.front());
            host.answers.pop_front();
            KorMGSDK::SendGameCustomCommandCallback(json);
        }
        if (frame == 3)
            host.Raise(FSMCommonState::kApp2MgStateNotifyLoadGame,
                       LoadGameModel(kMgId, UnityFrameworkType::kTypeTolua, game).ToJson());
        if (!answered && host.loadAnswered && host.commands > 0) {
            answered = true;
            std::printf("host_app: the game answered: %d commands by frame %ld\n", host.commands, frame);
        }
        if (answered && !host.destroySent) {
            host.destroySent = true;
            host.destroyBy = frame + 60;
            host.Raise(FSMCommonState::kApp2MgStateNotifyDestroyGame,
                       DestroyGameModel(kMgId, UnityFrameworkType::kTypeTolua, game).ToJson());
        }
        // Once the game completed its destroy and heard the answer (or a second went by), the run ends.
        if (host.destroySent && ((host.destroyed && host.answers.empty()) || frame >= host.destroyBy))
            return true;
        return frame >= maxFrames;
    });
    if (!answered) std::fprintf(stderr, "host_app: the game did not answer within %ld frames\n", maxFrames);
    eng::Engine::Reset();
    std::fflush(stdout);
    return answered ? 0 : 1;
}
