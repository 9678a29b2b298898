// The package's debug lines: each state change of each connection, several per connection, so they are off
// unless asked for. On from start-up when KOR_NET_DEBUG=1 is in the environment, or through
// SetDebugLogging. A debug line reaches the engine log as an information line that starts with "debug: ".
// Any thread.
#pragma once

#include <string_view>

namespace net {

bool DebugLogging();
void SetDebugLogging(bool on);
// Writes the line when debug lines are on.
void DebugLog(std::string_view message);

}  // namespace net
