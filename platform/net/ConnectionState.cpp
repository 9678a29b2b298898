/*
 * Names the connection states for log lines and decides which moves between them are legal; both
 * are pure functions that hold no state.
 */
#include "platform/net/ConnectionState.h"

namespace net {

std::string_view ConnectionStateName(ConnectionState state) {
    switch (state) {
        case ConnectionState::Connecting:
            return "Connecting";
        case ConnectionState::Authenticating:
            return "Authenticating";
        case ConnectionState::Authenticated:
            return "Authenticated";
        case ConnectionState::Ready:
            return "Ready";
        case ConnectionState::Disconnecting:
            return "Disconnecting";
        case ConnectionState::Disconnected:
            return "Disconnected";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "?";
}

bool IsAllowedTransition(ConnectionState from, ConnectionState to) {
    using S = ConnectionState;
    // Past this line from is never Disconnected, so the Disconnected case below can accept every
    // remaining state.
    if (from == to || from == S::Disconnected) return false;
    switch (to) {
        case S::Connecting:
            return false;
        case S::Authenticating:
            return from == S::Connecting || from == S::Authenticated || from == S::Ready;
        case S::Authenticated:
            return from == S::Authenticating || from == S::Ready;
        case S::Ready:
            return from == S::Authenticated;
        // Connecting is left out: such a connection goes straight to Disconnected.
        case S::Disconnecting:
            return from == S::Authenticating || from == S::Authenticated || from == S::Ready;
        case S::Disconnected:
            return true;
    }
    return false;
}

}  // namespace net
