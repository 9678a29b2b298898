// Payloads of the load and destroy events: two distinct types with the same layout.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/JsonModel.h"

namespace Kor::KorMGSDK {

// The fields shared by the load and destroy payloads; Tag only makes the two types distinct.
template <class Tag>
class GamePayloadModel {
  public:
    GamePayloadModel() = default;
    GamePayloadModel(int64_t id, int32_t frameworkType, std::string path)
        : mgId(id), unityFrameworkType(frameworkType), gamePath(std::move(path)) {}

    int64_t MgId() const { return mgId; }
    int32_t UnityFrameworkType() const { return unityFrameworkType; }
    const std::string& GamePath() const { return gamePath; }

    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("mgId", &GamePayloadModel::mgId),
                               eng::JsonField("unityFrameworkType", &GamePayloadModel::unityFrameworkType),
                               eng::JsonField("gamePath", &GamePayloadModel::gamePath));
    }
    std::string ToJson() const { return eng::ToJson(*this); }

  private:
    int64_t mgId = 0;
    int32_t unityFrameworkType = 1;
    std::string gamePath;
};

struct LoadGameTag {};
struct DestroyGameTag {};

// Payload of "a2ms-notify-load-game".
using LoadGameModel = GamePayloadModel<LoadGameTag>;
// Payload of "a2ms-notify-destroy-game".
using DestroyGameModel = GamePayloadModel<DestroyGameTag>;

}  // namespace Kor::KorMGSDK
