// Which messages of the log a game wrote itself (its print, Debug.Log and mgLog calls) rather than the
// engine, the SDK or the host: the log calls of a game's bindings hold a GameLogScope while they write, and a
// sink asks LogFromGame() inside its Write. The mark is per thread and nests.
#pragma once

namespace eng {

class GameLogScope {
  public:
    GameLogScope();
    ~GameLogScope();
    GameLogScope(const GameLogScope&) = delete;
    GameLogScope& operator=(const GameLogScope&) = delete;
};

// True while this thread writes a message of a game's own.
bool LogFromGame();

}  // namespace eng
