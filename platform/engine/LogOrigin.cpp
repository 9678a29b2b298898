/*
 * Counts open scopes per thread, so nested scopes keep the mark until the outermost closes.
 */
#include "platform/engine/LogOrigin.h"

namespace eng {

namespace {
thread_local int gameDepth = 0;
}

GameLogScope::GameLogScope() {
    ++gameDepth;
}

GameLogScope::~GameLogScope() {
    --gameDepth;
}

bool LogFromGame() {
    return gameDepth > 0;
}

}  // namespace eng
