// How the SDK's two outgoing calls reach a host that runs inside this process (the desktop configuration):
// each call is handed, synchronously and on the caller's (main) thread, to a listener with the same values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// (ctxId, cmd, param, state, dataJson) of one game-to-app command.
using GameCommandListener = std::function<void(int64_t, const std::string&, const std::string&,
                                               const std::string&, const std::string&)>;
// (ctxId, state, dataJson) of one answer to an app-to-game event.
using EventAnswerListener = std::function<void(int64_t, const std::string&, const std::string&)>;

// The listeners given by the in-process host; empty until it sets them.
struct HostListeners {
    GameCommandListener onGameCommand;
    EventAnswerListener onEventAnswer;
};

}  // namespace host
