// The process environment, read in one place.
#pragma once

#include <optional>
#include <string>

namespace eng {

// The value of an environment variable; absent when it is unset or empty. Nothing in the runtime changes the
// environment, so reading it is safe from any thread.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace eng
