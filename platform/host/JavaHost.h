// The Android configuration: the host application's Java handler object, reached through JNI.
//
// The definitions live in the JNI layer (platform/host/jni, library kor_host_jni), which the Android
// configuration (KOR_ANDROID) links into kor_sdk; the desktop build reaches its host through HostListeners
// instead. The handler object is created on the first call with the class's parameterless constructor and
// kept for the life of the process (a creation that failed is tried again by the next call). Main thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace host {

// The fully qualified Java class of the host's handler, instantiated once with its parameterless constructor.
inline constexpr const char* kJavaHandlerClass =
    "tech.kor.tov.engine.hub.real.unity.running.UnityGameCustomCommandHandler";

// A call into the Java host that did not complete: no Java VM, the handler class, its constructor or a method
// missing, the constructor or the method throwing. The text names the Java exception's class and message; the
// pending Java exception has been cleared.
class JavaHostError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Calls "onGameCustomCommand"(long, String, String, String, String) on the handler; throws JavaHostError.
void CallJavaGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                               const std::string& state, const std::string& dataJson);
// Calls "onAppCustomCommandEventCallback"(long, String, String) on the handler; throws JavaHostError.
void CallJavaAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                           const std::string& dataJson);

}  // namespace host
