// A text that may be absent. Used wherever an absent text and an empty one mean different things (a nil
// passed from a script, a missing argument): never encode absence as a sentinel string.
#pragma once

#include <optional>
#include <string>

namespace eng {

using OptString = std::optional<std::string>;

}  // namespace eng
