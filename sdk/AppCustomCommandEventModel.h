// An app-to-game event: the host's context id, the event's state and its payload (itself JSON).
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/JsonModel.h"
#include "platform/engine/Redact.h"
#include "sdk/FSMCommonState.h"

namespace Kor::KorMGSDK {

class AppCustomCommandEventModel {
  public:
    AppCustomCommandEventModel() = default;
    AppCustomCommandEventModel(int64_t ctxId, std::string stateValue, std::string dataJson)
        : ctx_id(ctxId), state(std::move(stateValue)), data_json(std::move(dataJson)) {}

    int64_t CtxId() const { return ctx_id; }
    const std::string& State() const { return state; }
    const std::string& DataJson() const { return data_json; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("ctx_id", &AppCustomCommandEventModel::ctx_id),
                               eng::JsonField("state", &AppCustomCommandEventModel::state),
                               eng::JsonField("data_json", &AppCustomCommandEventModel::data_json));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

    // Called by the JSON reader: the login code an update-code event carries is a secret from here on.
    void OnJsonRead() const {
        if (state == FSMCommonState::kApp2MgStateUpdateCode)
            eng::RegisterSecretsInJson(data_json, {eng::kLoginCodeKey});
    }

  private:
    int64_t ctx_id = 0;
    std::string state;
    std::string data_json;
};

}  // namespace Kor::KorMGSDK
