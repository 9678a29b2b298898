// The launcher of hot-fix assembly games (framework type 4).
#pragma once

#include <memory>

#include "sdk/IGameLauncher.h"

namespace Kor::KorMGSDK {

class ILRuntimeGameLauncher : public IGameLauncher {
public:
    static constexpr const char* kTag = "ILRuntimeGameLauncher";
    static std::shared_ptr<IGameLauncher> Instance();
    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;
};

}  // namespace Kor::KorMGSDK
