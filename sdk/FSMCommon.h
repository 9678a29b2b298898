// Command types of game-to-app commands.
#pragma once

namespace Kor::KorMGSDK {

struct FSMCommon {
    // A command about the game as a whole; its parameter is the empty text.
    static constexpr const char* kCmdTypeGame = "game";
    // A command about one player; its parameter is the player's user id.
    static constexpr const char* kCmdTypePlayer = "player";
};

}  // namespace Kor::KorMGSDK
