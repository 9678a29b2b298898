// The callable shapes a mini game hands to the SDK.
#pragma once

#include <functional>
#include <string>

namespace Kor::KorMGSDK {

// Answer of a game-to-app command: (success, answer JSON).
using GameCallback = std::function<void(bool, const std::string&)>;
// An app-to-game event's payload.
using EventCallback = std::function<void(const std::string&)>;
// A generic state change: (state, payload).
using StateChangeCallback = std::function<void(const std::string&, const std::string&)>;

}  // namespace Kor::KorMGSDK
