// The login-code request and response bodies.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/JsonModel.h"

namespace Kor::MockApp {

// Request body: {"user_id":..., "app_id":...}.
class GetCodeReqModel {
  public:
    GetCodeReqModel() = default;
    GetCodeReqModel(std::string userId, std::string appId)
        : user_id(std::move(userId)), app_id(std::move(appId)) {}

    const std::string& UserId() const { return user_id; }
    const std::string& AppId() const { return app_id; }

    // Pairs each JSON key with its field. The member pointers are formed inside the class, so
    // eng::ToJson can use the private fields through them. The embedded service looks for exactly
    // these two keys and answers 400 when either is absent or not text.
    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("user_id", &GetCodeReqModel::user_id),
                               eng::JsonField("app_id", &GetCodeReqModel::app_id));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

  private:
    std::string user_id;
    std::string app_id;
};

class GetCodeRespDataModel {
  public:
    const std::string& Code() const { return code; }
    int64_t ExpireDate() const { return expire_date; }
    const std::string& AvatarUrl() const { return avatar_url; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("code", &GetCodeRespDataModel::code),
                               eng::JsonField("expire_date", &GetCodeRespDataModel::expire_date),
                               eng::JsonField("avatar_url", &GetCodeRespDataModel::avatar_url));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

    std::string code;
    // The embedded service sends milliseconds since the epoch, its own clock plus 3,600,000 (one
    // hour). Such values are far past the 32-bit range, hence int64_t.
    int64_t expire_date = 0;
    std::string avatar_url;
};

// Response body: {"ret_code":..., "data":{"code":..., "expire_date":..., "avatar_url":...}}.
class GetCodeRespModel {
  public:
    int32_t RetCode() const { return ret_code; }
    const GetCodeRespDataModel& Data() const { return data; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("ret_code", &GetCodeRespModel::ret_code),
                               eng::JsonField("data", &GetCodeRespModel::data));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

    // The host's code renewal takes 0 as success and any other value as failure. A freshly made
    // model also holds 0, so a caller has to check that the code is not empty as well.
    int32_t ret_code = 0;
    GetCodeRespDataModel data;
};

}  // namespace Kor::MockApp
