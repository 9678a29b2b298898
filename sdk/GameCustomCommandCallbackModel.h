// The host's answer to a game-to-app command; matched to its command by ctx_id alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/JsonModel.h"
#include "platform/engine/Redact.h"
#include "sdk/FSMCommonState.h"

namespace Kor::KorMGSDK {

class GameCustomCommandCallbackModel {
  public:
    GameCustomCommandCallbackModel() = default;
    GameCustomCommandCallbackModel(int64_t ctxId, bool isSuccess, std::string stateValue,
                                   std::string dataJson)
        : ctx_id(ctxId),
          is_success(isSuccess),
          state(std::move(stateValue)),
          data_json(std::move(dataJson)) {}

    int64_t CtxId() const { return ctx_id; }
    bool IsSuccess() const { return is_success; }
    const std::string& State() const { return state; }
    const std::string& DataJson() const { return data_json; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("ctx_id", &GameCustomCommandCallbackModel::ctx_id),
                               eng::JsonField("is_success", &GameCustomCommandCallbackModel::is_success),
                               eng::JsonField("state", &GameCustomCommandCallbackModel::state),
                               eng::JsonField("data_json", &GameCustomCommandCallbackModel::data_json));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

    // Called by the JSON reader: the login code a login answer carries is a secret from here on.
    void OnJsonRead() const {
        if (state == FSMCommonState::kMg2AppStateLogin)
            eng::RegisterSecretsInJson(data_json, {eng::kLoginCodeKey});
    }

    // Public and writable, as hosts build answers field by field.
    int64_t ctx_id = 0;
    bool is_success = false;
    std::string state;
    std::string data_json;
};

}  // namespace Kor::KorMGSDK
