// A Java VM in the test process, started once per process through the invocation API, with the runtime
// attached to it as a program that creates its own VM does; and a fixture around the Java test host.
//
// The VM runs with -Xcheck:jni; everything it prints is captured, and a test fails when the VM warned about
// the runtime's use of JNI. A VM lives as long as its process and its class path is fixed at start, so a test
// that needs another class path (or a host handler not created yet) runs itself in a process of its own when
// the VM of this process does not suit it (ctest runs every test in its own process anyway).
#pragma once

#include <gtest/gtest.h>
#include <jni.h>
#include <jvmti.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/host/jni/JniHost.h"
#include "tests/common/LogCapture.h"
#include "tests/common/Wait.h"

extern char** environ;

namespace jvmtest {

// TestHost: the runtime's class and the Java test host; NoHost: the runtime's class only; BrokenHost: a
// handler without the contract's methods; HostWithoutRuntime: the test host without the runtime's class.
enum class ClassPath { TestHost, NoHost, BrokenHost, HostWithoutRuntime };

inline std::string ClassPathText(ClassPath path) {
    switch (path) {
        case ClassPath::TestHost:
            return std::string(KOR_JAVA_ENGINE_DIR) + ":" + KOR_JAVA_TESTHOST_DIR;
        case ClassPath::NoHost:
            return KOR_JAVA_ENGINE_DIR;
        case ClassPath::BrokenHost:
            return std::string(KOR_JAVA_ENGINE_DIR) + ":" + KOR_JAVA_BROKENHOST_DIR;
        case ClassPath::HostWithoutRuntime:
            return KOR_JAVA_TESTHOST_DIR;
    }
    return "";
}
inline bool HasTestHost(ClassPath path) {
    return path == ClassPath::TestHost || path == ClassPath::HostWithoutRuntime;
}

// Fails the test on a pending Java exception (and clears it).
inline bool CheckNoException(JNIEnv* env, const char* what) {
    if (!env->ExceptionCheck()) return true;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << what << " threw";
    return false;
}

class Jvm {
  public:
    // The VM of this process, started with the class path on first call; nullptr when it runs with another.
    static JNIEnv* Get(ClassPath path) {
        if (!vm_) Start(path);
        return path == path_ ? env_ : nullptr;
    }
    static bool Started() { return vm_ != nullptr; }
    static ClassPath Path() { return path_; }
    static JavaVM* Vm() { return vm_; }

    // What the VM printed so far.
    static std::string Output() {
        std::lock_guard lock(OutputMutex());
        return OutputText();
    }

    // JNI local references held by the calling thread (JVMTI reports each as a root of the heap).
    static long LocalRefsOfThisThread(JNIEnv* env) {
        jclass threadClass = env->FindClass("java/lang/Thread");
        jmethodID current = env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
        jmethodID getId = env->GetMethodID(threadClass, "getId", "()J");
        jobject thread = env->CallStaticObjectMethod(threadClass, current);
        CheckNoException(env, "Thread.currentThread");
        Count count{env->CallLongMethod(thread, getId), 0};
        CheckNoException(env, "Thread.getId");
        env->DeleteLocalRef(thread);
        env->DeleteLocalRef(threadClass);
        jvmtiHeapCallbacks callbacks{};
        callbacks.heap_reference_callback = &CountLocal;
        if (jvmti_->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) return -1;
        return count.refs;
    }

  private:
    struct Count {
        jlong threadId;
        long refs;
    };

    static jint JNICALL CountLocal(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info, jlong,
                                   jlong, jlong, jlong*, jlong*, jint, void* user) {
        auto* count = static_cast<Count*>(user);
        if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL && info && info->jni_local.thread_id == count->threadId)
            ++count->refs;
        return 0;  // roots only
    }

    static jint JNICALL Print(FILE* stream, const char* format, va_list args) {
        char buffer[4096];
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
        va_end(copy);
        if (n > 0) {
            std::lock_guard lock(OutputMutex());
            OutputText().append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
        }
        return std::vfprintf(stream ? stream : stderr, format, args);
    }

    static void Start(ClassPath path) {
        std::string cp = "-Djava.class.path=" + ClassPathText(path);
        std::vector<JavaVMOption> options = {
            {const_cast<char*>(cp.c_str()), nullptr},
            {const_cast<char*>("-Xcheck:jni"), nullptr},
            {const_cast<char*>("-Xrs"), nullptr},
            {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
            {const_cast<char*>("-XX:-UsePerfData"), nullptr},
            {const_cast<char*>("-XX:TieredStopAtLevel=1"), nullptr},
            {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&Print)},
        };
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        args.ignoreUnrecognized = JNI_FALSE;
        JavaVM* vm = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            ADD_FAILURE() << "JNI_CreateJavaVM failed";
            std::abort();
        }
        vm_ = vm;
        env_ = env;
        path_ = path;
        vm->GetEnv(reinterpret_cast<void**>(&jvmti_), JVMTI_VERSION_1_2);
        jvmtiCapabilities caps{};
        caps.can_tag_objects = 1;
        if (!jvmti_ || jvmti_->AddCapabilities(&caps) != JVMTI_ERROR_NONE) jvmti_ = nullptr;
    }

    static inline JavaVM* vm_ = nullptr;
    static inline JNIEnv* env_ = nullptr;
    static inline jvmtiEnv* jvmti_ = nullptr;
    static inline ClassPath path_ = ClassPath::TestHost;
    // Never destroyed: the VM's own threads (its periodic checks among them) may still print while the
    // process exits.
    static std::mutex& OutputMutex() {
        static auto* mutex = new std::mutex();
        return *mutex;
    }
    static std::string& OutputText() {
        static auto* text = new std::string();
        return *text;
    }
};

// Records every value delivered to its method "OnEcho" (absent values as std::nullopt).
class EchoRecorder : public eng::Component {
  public:
    void Awake() override {
        RegisterMessage("OnEcho", [this](const eng::Value& v) {
            texts.push_back(v.IsText() ? std::optional<std::string>(v.AsText()) : std::nullopt);
        });
    }
    std::vector<std::optional<std::string>> texts;
};

using Row = std::vector<std::optional<std::string>>;

class JvmTest : public ::testing::Test {
  protected:
    static constexpr const char* kHostClass =
        "tech/kor/tov/engine/hub/real/unity/running/UnityGameCustomCommandHandler";

    virtual ClassPath Path() const { return ClassPath::TestHost; }
    // True for a test that must see the handler object created (it runs first in its process then).
    virtual bool NeedsFreshHandler() const { return false; }

    void SetUp() override {
        bool fresh = testsStarted_++ == 0;
        if ((Jvm::Started() && Jvm::Path() != Path()) || (NeedsFreshHandler() && !fresh)) {
            RunInOwnProcess();
            GTEST_SKIP() << "ran in a process of its own";
        }
        env = Jvm::Get(Path());
        ASSERT_NE(env, nullptr);
        outputBefore_ = Jvm::Output().size();
        eng::Engine::Reset();
        attached = host::jni::AttachJavaVM(Jvm::Vm());
        if (Path() != ClassPath::HostWithoutRuntime) {
            ASSERT_TRUE(attached);
        }
        if (HasTestHost(Path())) {
            hostClass = env->FindClass(kHostClass);
            ASSERT_NE(hostClass, nullptr);
            CallStatic("reset", "()V");
        }
    }

    void TearDown() override {
        if (!env) return;
        if (hostClass) {
            WaitUntil([&] { return HostIdle(); });
            env->DeleteLocalRef(hostClass);
        }
        eng::Engine::Step(0.016);
        eng::Engine::Reset();
        EXPECT_FALSE(env->ExceptionCheck());
        std::string printed = Jvm::Output().substr(outputBefore_);
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("FATAL"), std::string::npos) << printed;
    }

    // Runs frames until the condition holds (checked after each frame); false after 20 s.
    bool WaitUntil(const std::function<bool()>& condition) {
        return kor_test::WaitUntil(
            condition, [] { eng::Engine::Step(0.016); }, std::chrono::seconds(20));
    }

    // Static members of the test host.
    void SetFlag(const char* name, bool value) {
        jfieldID id = env->GetStaticFieldID(hostClass, name, "Z");
        ASSERT_NE(id, nullptr) << name;
        env->SetStaticBooleanField(hostClass, id, value ? JNI_TRUE : JNI_FALSE);
    }
    template <class... A>
    void CallStatic(const char* name, const char* signature, A... args) {
        jmethodID id = env->GetStaticMethodID(hostClass, name, signature);
        ASSERT_NE(id, nullptr) << name;
        env->CallStaticVoidMethod(hostClass, id, args...);
        CheckNoException(env, name);
    }
    bool HostIdle() {
        jmethodID id = env->GetStaticMethodID(hostClass, "idle", "()Z");
        bool idle = env->CallStaticBooleanMethod(hostClass, id) == JNI_TRUE;
        return CheckNoException(env, "idle") && idle;
    }
    int HostInstances() {
        jmethodID id = env->GetStaticMethodID(hostClass, "instances", "()I");
        int n = env->CallStaticIntMethod(hostClass, id);
        CheckNoException(env, "instances");
        return n;
    }
    long HostCallCount() {
        jmethodID id = env->GetStaticMethodID(hostClass, "callCount", "()J");
        long n = static_cast<long>(env->CallStaticLongMethod(hostClass, id));
        CheckNoException(env, "callCount");
        return n;
    }
    // The host's recorded calls ("calls") or sent answers ("answers"), one row of texts each.
    std::vector<Row> Rows(const char* which) {
        jmethodID id = env->GetStaticMethodID(hostClass, which, "()[[Ljava/lang/String;");
        auto table = static_cast<jobjectArray>(env->CallStaticObjectMethod(hostClass, id));
        std::vector<Row> rows;
        if (!CheckNoException(env, which)) return rows;
        for (jsize i = 0; i < env->GetArrayLength(table); ++i) {
            auto row = static_cast<jobjectArray>(env->GetObjectArrayElement(table, i));
            Row r;
            for (jsize k = 0; k < env->GetArrayLength(row); ++k) {
                auto s = static_cast<jstring>(env->GetObjectArrayElement(row, k));
                r.push_back(s ? std::optional<std::string>(host::jni::ToUtf8(env, s)) : std::nullopt);
                env->DeleteLocalRef(s);
            }
            env->DeleteLocalRef(row);
            rows.push_back(std::move(r));
        }
        env->DeleteLocalRef(table);
        return rows;
    }
    // Calls the native delivery method the way Java code does (null texts stay null).
    void JavaSendMessage(const char* object, const char* method, const std::optional<std::u16string>& text) {
        jclass cls = env->FindClass(host::jni::kEngineMessagesClass);
        jmethodID id = env->GetStaticMethodID(cls, "sendMessage",
                                              "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
        jstring o = object ? env->NewStringUTF(object) : nullptr;
        jstring m = method ? env->NewStringUTF(method) : nullptr;
        jstring t = text ? env->NewString(reinterpret_cast<const jchar*>(text->data()),
                                          static_cast<jsize>(text->size()))
                         : nullptr;
        env->CallStaticVoidMethod(cls, id, o, m, t);
        CheckNoException(env, "sendMessage");
        for (jobject ref : {static_cast<jobject>(o), static_cast<jobject>(m), static_cast<jobject>(t),
                            static_cast<jobject>(cls)})
            if (ref) env->DeleteLocalRef(ref);
    }

    JNIEnv* env = nullptr;
    bool attached = false;
    jclass hostClass = nullptr;
    kor_test::LogCapture log;

  private:
    void RunInOwnProcess() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << info->name() << " failed in its own process";
    }

    static inline int testsStarted_ = 0;
    size_t outputBefore_ = 0;
};

}  // namespace jvmtest
