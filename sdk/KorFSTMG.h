// The game-to-app command channel. Each command the game sends gets a fresh context id; the game's callback
// is kept under that id until the host's answer arrives, then called once and dropped. While no game runs,
// the channel refuses commands with the "Game has destroyed" result instead of sending them.
//
// Texts that a script may pass as nil are OptString: an absent cmd, param, state or payload makes a command
// invalid, an empty param or payload does not. Refused commands call their callback at once, inside the
// game's call. A callback that throws is not caught here: the exception reaches the caller (the game's own
// call, or the SDK component's answer entry). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/engine/JsonModel.h"
#include "platform/engine/OptString.h"
#include "sdk/FacadeTable.h"
#include "sdk/GameCallbacks.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/GameModels.h"

namespace Kor::KorMGSDK {

class KorFSTMG {
  public:
    static constexpr const char* kTag = "KorFSTMG";

    // Payload of "m2as-set-debug".
    class SetDebugModel {
      public:
        explicit SetDebugModel(bool value) : debug(value) {}
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("debug", &SetDebugModel::debug));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
        bool debug = false;
    };

    // Payload of "m2as-vibrate".
    class VibrateModel {
      public:
        explicit VibrateModel(int32_t value) : milliseconds(value) {}
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("milliseconds", &VibrateModel::milliseconds));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
        int32_t milliseconds = 0;
    };

    // Payload of "m2as-get-state"; an absent state is written as null.
    class GetStateModel {
      public:
        explicit GetStateModel(eng::OptString value) : state(std::move(value)) {}
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("state", &GetStateModel::state));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
        eng::OptString state;
    };

    KorFSTMG() = default;

    // Command operations (the rows of KOR_FACADE_COMMANDS): each logs its line and sends one command through
    // SendGameCustomCommand.
#define KOR_FSTMG_DECLARE(op, params, args, logged, cmd, param, state, payload) \
    void op(KOR_FACADE_PARAMS params);
    KOR_FACADE_COMMANDS(KOR_FSTMG_DECLARE)
#undef KOR_FSTMG_DECLARE

    // Tells the host the SDK is ready; bypasses the game-running guard and stores no callback.
    void noitfyKorMGSDKGameObjectReady();
    void setLogLevel(int32_t logLevel);

    // A load event arrived: the game counts as running and pending callbacks are dropped.
    void HandleLoadGame(const LoadGameModel& model);
    // A destroy event arrived: pending callbacks are dropped; the running flag is left to the game.
    void HandleDestroyGame(const DestroyGameModel& model);
    // The host answered a command: its callback, if still stored, is taken out and called once.
    void OnGameCustomCommandCallback(const GameCustomCommandCallbackModel& model);

    void SendGameCustomCommand(const eng::OptString& cmd, const eng::OptString& param,
                               const eng::OptString& state, const eng::OptString& dataJson,
                               GameCallback callback);
    int64_t AddAction(GameCallback callback);
    GameCallback PopAction(int64_t ctxId);

    bool IsGameDestroyed() const {
        return mIsGameDestroyed;
    }
    int64_t MgId() const {
        return mMgId;
    }
    size_t PendingCount() const {
        return mCtxIdActonMap.size();
    }

  private:
    int64_t mMgId = 0;
    bool mIsGameDestroyed = true;
    std::unordered_map<int64_t, GameCallback> mCtxIdActonMap;
};

}  // namespace Kor::KorMGSDK
