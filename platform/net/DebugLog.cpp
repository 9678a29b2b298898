/*
 * Keeps one process-wide on/off flag and forwards debug lines to the engine log while it is set.
 */
#include "platform/net/DebugLog.h"

#include <atomic>
#include <string>

#include "platform/engine/Environment.h"
#include "platform/engine/Log.h"

namespace net {

namespace {
std::atomic<bool>& Enabled() {
    // The environment is read once, at first use; a value other than "1" starts the flag off.
    static std::atomic<bool> on{eng::EnvironmentValue("KOR_NET_DEBUG") == "1"};
    return on;
}
}  // namespace

bool DebugLogging() {
    return Enabled().load(std::memory_order_relaxed);
}

void SetDebugLogging(bool on) {
    Enabled().store(on, std::memory_order_relaxed);
}

void DebugLog(std::string_view message) {
    if (DebugLogging()) eng::Log::Info(std::string("debug: ").append(message));
}

}  // namespace net
