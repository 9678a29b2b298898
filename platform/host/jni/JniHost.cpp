#include "platform/host/jni/JniHost.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/engine/Log.h"
#include "platform/engine/Messages.h"
#include "platform/host/JavaHost.h"
#include "platform/host/jni/ModifiedUtf8.h"

namespace host::jni {

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_6;
constexpr const char* kThreadName = "KorEngine";

// A local reference released when the scope ends, so that no path leaves one behind (a thread attached from
// native code never returns to Java, and its local references would only pile up).
template <class T>
class LocalRef {
  public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    // DeleteLocalRef is one of the few JNI calls allowed while a Java exception is pending, so
    // early returns and C++ unwinding may pass through here before the exception is cleared.
    ~LocalRef() {
        if (ref_) env_->DeleteLocalRef(ref_);
    }
    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

  private:
    JNIEnv* env_;
    T ref_;
};

// Null until AttachJavaVM stores a VM; atomic because CurrentEnv reads it on any thread without
// taking the State mutex.
std::atomic<JavaVM*> gVm{nullptr};

// The thread-exit hook that detaches threads attached here. Key destructors do not run for the process's main
// thread, which therefore stays attached until the process ends.
pthread_key_t gDetachKey;
std::once_flag gDetachKeyOnce;

// pthread passes the value stored under the key, which is the VM, and runs this on the exiting
// thread itself, as DetachCurrentThread requires.
void DetachAtThreadExit(void* vm) {
    static_cast<JavaVM*>(vm)->DetachCurrentThread();
}

// A JNIEnv is valid only on its own thread, hence one cache per thread. The VM is kept beside it
// so that an env obtained from a different VM is not reused.
thread_local JNIEnv* tEnv = nullptr;
thread_local JavaVM* tEnvVm = nullptr;

// What the attach call found, and the handler object once created. Guarded by mutex; global references stay
// valid for the process, so a caller may use a copy after unlocking.
struct State {
    std::mutex mutex;
    jclass messagesClass = nullptr;  // global; keeps the class (and its registered native) loaded
    jobject classLoader = nullptr;   // global; the loader of the class above, or null
    jclass handlerClass = nullptr;   // global
    jobject handler = nullptr;       // global
    // Method ids are not references and need no release; they stay valid while handlerClass keeps
    // the class loaded. Null means not looked up yet.
    jmethodID onGameCustomCommand = nullptr;
    jmethodID onAppCustomCommandEventCallback = nullptr;
};

State& S() {
    static State* state = new State();  // never destroyed: Java threads may still call in at exit
    return *state;
}

// Runs on whichever Java thread calls sendMessage. The strings are copied into C++ values before
// queueing, so the message holds no Java reference after the return.
void JNICALL NativeSendMessage(JNIEnv* env, jclass, jstring objectName, jstring methodName, jstring text) {
    // Nothing may leave a native method as a C++ exception: the Java thread would be torn down.
    try {
        if (!objectName || !methodName) {
            eng::Log::Warning(std::string("EngineMessages.sendMessage: null ") +
                              (!objectName ? "object name" : "method name") + ", text dropped");
            return;
        }
        std::string object = ToUtf8(env, objectName);
        std::string method = ToUtf8(env, methodName);
        // A null text becomes a default-constructed Value, whereas an empty Java string becomes a
        // Value made from an empty string.
        eng::Value value = text ? eng::Value(ToUtf8(env, text)) : eng::Value();
        eng::QueueMessage(std::move(object), std::move(method), std::move(value));
    } catch (const std::exception& e) {
        eng::Log::Error(std::string("EngineMessages.sendMessage failed: ") + e.what());
    } catch (...) {
        eng::Log::Error("EngineMessages.sendMessage failed");
    }
}

// "a.b.C" -> "a/b/C"
std::string JniName(std::string name) {
    for (char& c : name)
        if (c == '.') c = '/';
    return name;
}

// Returns a local reference the caller must release, or null, usually with a Java exception
// pending for Fail to describe. The recorded loader is preferred because FindClass on a thread
// attached from native code sees only the system loader, not the app's classes. loadClass takes
// the dotted name, FindClass the slashed one.
jclass FindHandlerClass(JNIEnv* env, jobject loader) {
    if (loader) {
        LocalRef<jclass> loaderClass(env, env->GetObjectClass(loader));
        jmethodID loadClass =
            env->GetMethodID(loaderClass.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
        if (!loadClass) return nullptr;
        LocalRef<jstring> name(env, NewJavaString(env, kJavaHandlerClass));
        if (!name) return nullptr;
        return static_cast<jclass>(env->CallObjectMethod(loader, loadClass, name.get()));
    }
    return env->FindClass(JniName(kJavaHandlerClass).c_str());
}

// The exception is read and cleared while the text is built, before the throw. A handler throwing
// IllegalStateException("x") gives "NativeBridge onGameCustomCommand failed:
// java.lang.IllegalStateException: x".
[[noreturn]] void Fail(JNIEnv* env, const std::string& what) {
    throw JavaHostError("NativeBridge " + what + ": " + TakePendingException(env));
}

// The env serves the calling thread only. The handler is the global reference owned by State, so
// callers must not delete it.
struct Target {
    JNIEnv* env;
    jobject handler;
    jmethodID method;
};

// The handler object (created on first use) and the method, both resolved once; throws JavaHostError.
Target Resolve(jmethodID State::*slot, const char* name, const char* signature) {
    JNIEnv* env = CurrentEnv();
    if (!env) throw JavaHostError(std::string("NativeBridge ") + name + ": no Java VM attached");
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.handler) {
        LocalRef<jclass> cls(env, FindHandlerClass(env, s.classLoader));
        if (!cls || env->ExceptionCheck()) Fail(env, std::string("cannot find ") + kJavaHandlerClass);
        jmethodID ctor = env->GetMethodID(cls.get(), "<init>", "()V");
        if (!ctor) Fail(env, std::string("cannot find the constructor of ") + kJavaHandlerClass);
        // The Java constructor runs with the mutex held, and the mutex is not recursive: the
        // constructor must not lead back into a host call on this thread.
        LocalRef<jobject> object(env, env->NewObject(cls.get(), ctor));
        if (!object || env->ExceptionCheck()) Fail(env, std::string("cannot create ") + kJavaHandlerClass);
        jclass globalClass = static_cast<jclass>(env->NewGlobalRef(cls.get()));
        jobject globalObject = env->NewGlobalRef(object.get());
        // Both global references must exist before either is stored, so a non-null handler implies
        // a non-null handlerClass, and a failure leaves State as it was for the next attempt.
        if (!globalClass || !globalObject) {
            if (globalClass) env->DeleteGlobalRef(globalClass);
            if (globalObject) env->DeleteGlobalRef(globalObject);
            Fail(env, std::string("cannot keep ") + kJavaHandlerClass);
        }
        s.handlerClass = globalClass;
        s.handler = globalObject;
    }
    // Looked up separately from the handler, so a missing method fails only its own call and the
    // handler object is kept.
    if (!(s.*slot)) {
        jmethodID id = env->GetMethodID(s.handlerClass, name, signature);
        if (!id) Fail(env, std::string("cannot find ") + name + signature);
        s.*slot = id;
    }
    return {env, s.handler, s.*slot};
}

// Converts the arguments, each into a local reference released on every path.
class JavaStrings {
  public:
    explicit JavaStrings(JNIEnv* env) : env_(env) {}
    JavaStrings(const JavaStrings&) = delete;
    JavaStrings& operator=(const JavaStrings&) = delete;
    ~JavaStrings() {
        for (size_t i = 0; i < count_; ++i) env_->DeleteLocalRef(strings_[i]);
    }
    // The count grows only after a successful conversion, so when Fail throws, the destructor
    // releases just the strings made before. Callers may add at most four; a host method with more
    // needs a larger array.
    jstring Add(const char* method, const std::string& text) {
        jstring s = NewJavaString(env_, text);
        if (!s) Fail(env_, std::string(method) + " failed");
        strings_[count_++] = s;
        return s;
    }

  private:
    JNIEnv* env_;
    std::array<jstring, 4> strings_{};  // the most any host method takes
    size_t count_ = 0;
};

}  // namespace

bool AttachJavaVM(JavaVM* vm) {
    if (!vm) return false;
    // Stored before anything else because CurrentEnv reads it. It stays set even when a later step
    // returns false.
    gVm.store(vm);
    JNIEnv* env = CurrentEnv();
    if (!env) {
        eng::Log::Error("JNI: the calling thread cannot be attached to the Java VM");
        return false;
    }
    // This lookup relies on the caller's class loader: inside JNI_OnLoad, FindClass uses the
    // loader of the class that loaded the library, which is why the loader is captured below for
    // later threads.
    LocalRef<jclass> cls(env, env->FindClass(kEngineMessagesClass));
    if (!cls) {
        eng::Log::Error(std::string("JNI: no class ") + kEngineMessagesClass +
                        ", the host cannot deliver texts to the engine: " + TakePendingException(env));
        return false;
    }
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("sendMessage"),
         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&NativeSendMessage)},
    };
    if (env->RegisterNatives(cls.get(), methods, 1) != JNI_OK) {
        eng::Log::Error(std::string("JNI: cannot register ") + kEngineMessagesClass +
                        ".sendMessage: " + TakePendingException(env));
        return false;
    }
    jobject loader = nullptr;
    {
        LocalRef<jclass> classClass(env, env->GetObjectClass(cls.get()));
        jmethodID getClassLoader =
            env->GetMethodID(classClass.get(), "getClassLoader", "()Ljava/lang/ClassLoader;");
        if (getClassLoader) {
            LocalRef<jobject> local(env, env->CallObjectMethod(cls.get(), getClassLoader));
            if (env->ExceptionCheck())
                env->ExceptionClear();
            else if (local)  // null for the boot loader: FindClass serves then
                loader = env->NewGlobalRef(local.get());
        } else {
            // A failed GetMethodID leaves an exception pending, which would disturb the next JNI
            // call. The loader then stays null and attaching still succeeds.
            env->ExceptionClear();
        }
    }
    // Locked only now, so no Java code above runs under the mutex. A repeated attach replaces
    // these two references, while a handler already created is kept.
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (s.messagesClass) env->DeleteGlobalRef(s.messagesClass);
    if (s.classLoader) env->DeleteGlobalRef(s.classLoader);
    s.messagesClass = static_cast<jclass>(env->NewGlobalRef(cls.get()));
    s.classLoader = loader;
    return true;
}

JavaVM* AttachedJavaVM() {
    return gVm.load();
}

// Tries the cached env, then GetEnv, then attaching. Null means no VM is stored, the JNI version
// is unsupported or the attach was refused; failures are not cached, so the next call tries again.
JNIEnv* CurrentEnv() {
    JavaVM* vm = gVm.load();
    if (!vm) return nullptr;
    if (tEnv && tEnvVm == vm) return tEnv;
    JNIEnv* env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
    if (rc == JNI_EDETACHED) {
        JavaVMAttachArgs args{kJniVersion, const_cast<char*>(kThreadName), nullptr};
#ifdef __ANDROID__
        // A daemon thread does not hold up the VM's shutdown. The two branches differ only in the
        // pointer type that each platform's jni.h declares for the env.
        rc = vm->AttachCurrentThreadAsDaemon(&env, &args);
#else
        rc = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
#endif
        if (rc != JNI_OK) return nullptr;
        std::call_once(gDetachKeyOnce, [] { pthread_key_create(&gDetachKey, &DetachAtThreadExit); });
        // Key destructors run only for non-null values, so setting one here marks this thread for
        // detaching. Threads that Java had already attached never reach this line and are left
        // alone.
        pthread_setspecific(gDetachKey, vm);
    }
    if (rc != JNI_OK) return nullptr;
    tEnv = env;
    tEnvVm = vm;
    return env;
}

std::string ToUtf8(JNIEnv* env, jstring text) {
    jsize length = env->GetStringLength(text);
    jsize bytes = env->GetStringUTFLength(text);
    std::string modified(static_cast<size_t>(bytes) + 1, '\0');  // the VM writes a terminating zero
    env->GetStringUTFRegion(text, 0, length, modified.data());
    modified.resize(static_cast<size_t>(bytes));
    // One byte per character only when every one is U+0001..U+007F, where both forms agree (U+0000 and
    // everything above U+007F take two bytes or more).
    return bytes == length ? modified : FromModifiedUtf8(modified);
}

// NewStringUTF reads modified UTF-8, where U+0000 is the two bytes C0 80 and a character above
// U+FFFF is two three-byte surrogates: U+1F600 takes 6 bytes instead of 4. Null means failure,
// normally with an exception pending.
jstring NewJavaString(JNIEnv* env, const std::string& text) {
    if (IsSameInModifiedUtf8(text)) return env->NewStringUTF(text.c_str());
    return env->NewStringUTF(ToModifiedUtf8(text).c_str());
}

std::string TakePendingException(JNIEnv* env) {
    LocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
    if (!thrown) return "no Java exception";
    // Cleared before the lookups below, since most JNI calls are not allowed while an exception is
    // pending. The local reference keeps the throwable usable.
    env->ExceptionClear();
    // Each step may fail in turn (a getMessage that throws, no memory): the description then says less.
    std::string className = "unknown Java exception";
    std::string message;
    bool hasMessage = false;
    {
        LocalRef<jclass> cls(env, env->GetObjectClass(thrown.get()));
        // getName belongs to java.lang.Class, so it is looked up on the class of the class object,
        // not on the exception's own class.
        LocalRef<jclass> classClass(env, env->GetObjectClass(cls.get()));
        jmethodID getName = env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;");
        if (getName) {
            LocalRef<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(cls.get(), getName)));
            if (!env->ExceptionCheck() && name) className = ToUtf8(env, name.get());
        }
        if (env->ExceptionCheck()) env->ExceptionClear();
    }
    {
        LocalRef<jclass> throwable(env, env->FindClass("java/lang/Throwable"));
        jmethodID getMessage =
            throwable ? env->GetMethodID(throwable.get(), "getMessage", "()Ljava/lang/String;") : nullptr;
        if (getMessage) {
            LocalRef<jstring> text(env,
                                   static_cast<jstring>(env->CallObjectMethod(thrown.get(), getMessage)));
            if (!env->ExceptionCheck() && text) {
                message = ToUtf8(env, text.get());
                hasMessage = true;
            }
        }
        if (env->ExceptionCheck()) env->ExceptionClear();
    }
    // A null message gives the class name alone; an empty one still gives the name followed by a
    // colon.
    return hasMessage ? className + ": " + message : className;
}

}  // namespace host::jni

namespace host {

using jni::JavaStrings;

void CallJavaGameCustomCommand(int64_t ctxId, const std::string& cmd, const std::string& param,
                               const std::string& state, const std::string& dataJson) {
    constexpr const char* kMethod = "onGameCustomCommand";
    auto [env, handler, method] =
        jni::Resolve(&jni::State::onGameCustomCommand, kMethod,
                     "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    JavaStrings args(env);
    jstring jcmd = args.Add(kMethod, cmd);
    jstring jparam = args.Add(kMethod, param);
    jstring jstate = args.Add(kMethod, state);
    jstring jdata = args.Add(kMethod, dataJson);
    // JNI does not check variadic arguments, so their order and types must match the signature
    // above: J is the long, then four strings. The cast passes exactly a jlong.
    env->CallVoidMethod(handler, method, static_cast<jlong>(ctxId), jcmd, jparam, jstate, jdata);
    if (env->ExceptionCheck()) jni::Fail(env, std::string(kMethod) + " failed");
}

void CallJavaAppCustomCommandEventCallback(int64_t ctxId, const std::string& state,
                                           const std::string& dataJson) {
    constexpr const char* kMethod = "onAppCustomCommandEventCallback";
    auto [env, handler, method] = jni::Resolve(&jni::State::onAppCustomCommandEventCallback, kMethod,
                                               "(JLjava/lang/String;Ljava/lang/String;)V");
    JavaStrings args(env);
    jstring jstate = args.Add(kMethod, state);
    jstring jdata = args.Add(kMethod, dataJson);
    env->CallVoidMethod(handler, method, static_cast<jlong>(ctxId), jstate, jdata);
    // CallVoidMethod returns nothing, so a throwing handler shows only through this check. Without
    // it the exception would stay pending into later JNI calls.
    if (env->ExceptionCheck()) jni::Fail(env, std::string(kMethod) + " failed");
}

}  // namespace host

#ifndef KOR_NO_JNI_ONLOAD
// Runs when the app loads the runtime's shared library with System.loadLibrary.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    // The result is not used: the library loads even if attaching fails, and the reason is in the
    // log.
    host::jni::AttachJavaVM(vm);
    return JNI_VERSION_1_6;
}
#endif
