// A result payload with snake-case keys ("ret_code", "ret_msg"); the mock host builds failure answers with
// it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/JsonModel.h"

namespace Kor::KorMGSDK {

class DataJsonModel {
  public:
    DataJsonModel() = default;

    int32_t RetCode() const { return ret_code; }
    const std::string& RetMsg() const { return ret_msg; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("ret_code", &DataJsonModel::ret_code),
                               eng::JsonField("ret_msg", &DataJsonModel::ret_msg));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

    int32_t ret_code = 0;
    std::string ret_msg;
};

}  // namespace Kor::KorMGSDK
