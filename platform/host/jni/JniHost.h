// The JNI side of the Android configuration: the Java VM, thread attachment, and the native method through
// which the Java host delivers its texts to the engine.
//
// The VM comes from JNI_OnLoad when the app loads the runtime's library (System.loadLibrary), or from
// AttachJavaVM when the program creates the VM itself. Attaching registers the native method
// "sendMessage"(String objectName, String methodName, String text) of the Java class
// tech.kor.engine.EngineMessages and keeps that class's loader, through which the host's handler class is
// looked up later (on Android a thread attached from native code sees only the system classes through
// FindClass).
//
// sendMessage may be called from any Java thread: it queues the text for the engine's main thread, which
// delivers it at the start of its next frame to every component of the named scene object that registered the
// method, in the order the texts were queued. A null object or method name is a warning and drops the text; a
// null text is delivered as an absent value.
#pragma once

#include <jni.h>

#include <string>

namespace host::jni {

// JNI name of the Java class that declares the native delivery method.
inline constexpr const char* kEngineMessagesClass = "tech/kor/engine/EngineMessages";

// Makes the runtime use vm and registers the delivery method. Returns false (and logs an error) when the
// class above cannot be found or its method cannot be bound; the calls into the host still work then. May be
// called again (the later VM wins); any thread.
bool AttachJavaVM(JavaVM* vm);
JavaVM* AttachedJavaVM();

// The JNI environment of the calling thread; a thread that is not yet known to the VM (the engine's main
// thread on Android) is attached once, as a daemon, and stays attached until it ends. nullptr without a VM.
JNIEnv* CurrentEnv();

// The text of a Java string in UTF-8 (lone surrogates become U+FFFD). The string must not be null.
std::string ToUtf8(JNIEnv* env, jstring text);
// A new local reference to a Java string holding the UTF-8 text; nullptr when the VM could not allocate it
// (an exception is pending then).
jstring NewJavaString(JNIEnv* env, const std::string& text);

// Takes and clears the pending Java exception and describes it as "<class name>: <message>" (just the class
// name when the message is null). "no Java exception" when none is pending.
std::string TakePendingException(JNIEnv* env);

}  // namespace host::jni
