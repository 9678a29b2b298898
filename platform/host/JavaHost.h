// The Android configuration: the host application's Java handler object, reached through JNI. Built only with
// KOR_ANDROID; the desktop build reaches its host through HostListeners instead.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The fully qualified Java class of the host's handler, instantiated once with its parameterless constructor.
inline constexpr const char* kJavaHandlerClass =
    "tech.kor.tov.engine.hub.real.unity.running.UnityGameCustomCommandHandler";

#if KOR_ANDROID
// Calls "onGameCustomCommand"(long, String, String, String, String) on the handler; throws std::runtime_error
// when the handler cannot be created or the Java method throws.
void CallJavaGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                               const std::string& state, const std::string& dataJson);
// Calls "onAppCustomCommandEventCallback"(long, String, String) on the handler; throws as above.
void CallJavaAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                           const std::string& dataJson);
#endif

}  // namespace host
