// The life of one connection as a single state, changed only by NetworkConnection::SetState.
//
//   Connecting -> Authenticating -> Authenticated <-> Ready
//
// A client's connection starts at Connecting and moves on when its transport has connected; a server's starts
// at Authenticating (its transport reports only connected peers). An authenticator that takes its acceptance
// back moves Authenticated or Ready to Authenticating (readiness goes with it). Every live state may end in
// Disconnected (the peer is gone, or the session ended); a connection that was connected may first be
// Disconnecting (its end was asked for: nothing more from the peer is handled). Nothing leaves Disconnected.
//
// Ready is the server's view of a client connection: the client has loaded the scene and gets the objects.
// The client keeps its own readiness (NetworkClient::ready()), since it may ask for the objects before it
// knows it was accepted.
#pragma once

#include <cstdint>
#include <string_view>

namespace net {

enum class ConnectionState : uint8_t {
    Connecting,
    Authenticating,
    Authenticated,
    Ready,
    Disconnecting,
    Disconnected,
};

// "Connecting", "Authenticating", ... for log lines.
std::string_view ConnectionStateName(ConnectionState state);

// Whether a connection in `from` may move to `to` (a state to itself is no move, and not allowed here).
bool IsAllowedTransition(ConnectionState from, ConnectionState to);

}  // namespace net
