// A launcher starts and stops one mini game. The SDK component calls it for load and destroy events; the
// launcher owns whatever it creates for the game (runtime, files, components) until DestroyGame. The caller
// keeps ownership of the models and of the scene object. Main thread only.
#pragma once

#include <memory>

#include "sdk/GameModels.h"

namespace eng {
class GameObject;
}

namespace Kor::KorMGSDK {

class IGameLauncher {
  public:
    virtual ~IGameLauncher() = default;
    // gameObject: the SDK component's scene object, to which the launcher may attach components of its own.
    virtual void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) = 0;
    virtual void DestroyGame(const DestroyGameModel& model) = 0;
    // Ends a game that a load replaces without a destroy: its Quit runs and its runtime is released, but
    // nothing beyond the game changes (no scene change), since the next game is being loaded. By default the
    // same as DestroyGame.
    virtual void ReleaseGame(const DestroyGameModel& model) { DestroyGame(model); }
};

}  // namespace Kor::KorMGSDK
