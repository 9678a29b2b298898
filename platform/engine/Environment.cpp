#include "platform/engine/Environment.h"

#include <cstdlib>

namespace eng {

std::optional<std::string> EnvironmentValue(const char* name) {
    // getenv races only with setenv/putenv, which the runtime never calls.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace eng
