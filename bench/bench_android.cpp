// One game command through JNI to the Java host and its answer back through the native delivery method,
// against the desktop bridge's listener path, in one program: the SDK component, its command channel and the
// answer's text (the Java host's canned answer) are the same in both; only the way to the host and back
// differs.
//
//   listener:        login -> NativeBridge -> listener -> inject (SendMessage) -> entry -> callback
//   JNI, host thread: login -> NativeBridge -> listener -> JNI onGameCustomCommand; the Java host answers on
//                    its own thread through EngineMessages.sendMessage -> queue -> next frame -> entry ->
//                    callback
//   JNI, same thread: as above, but the Java host calls sendMessage inside onGameCustomCommand
//
// The JVM (OpenJDK's libjvm) is created in-process with the Java test host on its class path.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchRatios.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/host/JavaHost.h"
#include "platform/host/jni/JniHost.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/KorFSTMG.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/NativeBridge.h"
#include "sdk/ProcessState.h"

using namespace Kor::KorMGSDK;

namespace {

JNIEnv* gEnv = nullptr;
jclass gHostClass = nullptr;

void SetHostFlag(const char* name, bool value) {
    jfieldID id = gEnv->GetStaticFieldID(gHostClass, name, "Z");
    gEnv->SetStaticBooleanField(gHostClass, id, value ? JNI_TRUE : JNI_FALSE);
}

bool StartJvm() {
    std::string cp = std::string("-Djava.class.path=") + KOR_JAVA_ENGINE_DIR + ":" + KOR_JAVA_TESTHOST_DIR;
    JavaVMOption options[] = {{const_cast<char*>(cp.c_str()), nullptr},
                              {const_cast<char*>("-Xrs"), nullptr},
                              {const_cast<char*>("-XX:-UsePerfData"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 3;
    args.options = options;
    JavaVM* vm = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&gEnv), &args) != JNI_OK) return false;
    if (!host::jni::AttachJavaVM(vm)) return false;
    jclass local =
        gEnv->FindClass("tech/kor/tov/engine/hub/real/unity/running/UnityGameCustomCommandHandler");
    if (!local) return false;
    gHostClass = static_cast<jclass>(gEnv->NewGlobalRef(local));
    gEnv->DeleteLocalRef(local);
    SetHostFlag("recordCalls", false);
    return true;
}

// An SDK component with a running game; the ready notification and its answer are done.
void StartSdk() {
    eng::Engine::Reset();
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    KorLogger::setLogLevel(KorLogger::kLogLevelAssert);
    ProcessState::ResetAll();
    NativeBridge::SetListeners(nullptr, nullptr);
    eng::GameObject::Create("KorMGSDK")->AddComponent<KorMGSDK>();
    eng::Engine::Step(0.016);
    KorMGSDK::FSTMG()->HandleLoadGame(LoadGameModel(1, 1, "/g"));
}

void StopSdk() {
    NativeBridge::SetListeners(nullptr, nullptr);
    eng::Engine::Reset();
    ProcessState::ResetAll();
    eng::Log::ResetToConsole();
}

// The Java test host's answer to a command (its static cannedAnswer), so that the listener answers what the
// Java host does and both paths parse the same text.
std::string JavaCannedAnswer(const std::string& cmd, const std::string& st) {
    jmethodID id = gEnv->GetStaticMethodID(gHostClass, "cannedAnswer",
                                           "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jstring jcmd = gEnv->NewStringUTF(cmd.c_str());
    jstring jst = gEnv->NewStringUTF(st.c_str());
    auto answer = static_cast<jstring>(gEnv->CallStaticObjectMethod(gHostClass, id, jcmd, jst));
    std::string out;
    if (answer) {
        const char* chars = gEnv->GetStringUTFChars(answer, nullptr);
        out = chars;
        gEnv->ReleaseStringUTFChars(answer, chars);
        gEnv->DeleteLocalRef(answer);
    }
    gEnv->DeleteLocalRef(jcmd);
    gEnv->DeleteLocalRef(jst);
    return out;
}

void BM_Command_DesktopListener(benchmark::State& state) {
    StartSdk();
    // The command login sends, then the Java host's answer to it.
    std::string cmd, commandState;
    NativeBridge::SetListeners(
        [&](int64_t, const std::string& c, const std::string&, const std::string& st, const std::string&) {
            cmd = c;
            commandState = st;
        },
        nullptr);
    KorMGSDK::login([](bool, const std::string&) {});
    const std::string answer = JavaCannedAnswer(cmd, commandState);
    if (answer.empty()) {
        state.SkipWithError("no answer from the Java host");
        StopSdk();
        return;
    }
    StopSdk();
    StartSdk();
    NativeBridge::SetListeners(
        [&answer](int64_t ctxId, const std::string&, const std::string&, const std::string& st,
                  const std::string&) {
            KorMGSDK::SendGameCustomCommandCallback(
                GameCustomCommandCallbackModel(ctxId, true, st, answer).ToJson());
        },
        nullptr);
    int64_t answered = 0;
    for (auto _ : state) KorMGSDK::login([&](bool ok, const std::string&) { answered += ok; });
    if (answered != static_cast<int64_t>(state.iterations())) state.SkipWithError("answers lost");
    StopSdk();
}

void JniRoundTrips(benchmark::State& state, bool sameThread) {
    StartSdk();
    SetHostFlag("answerOnCallingThread", sameThread);
    // The desktop bridge hands the command to the JNI layer exactly as the Android bridge does.
    NativeBridge::SetListeners(
        [](int64_t ctxId, const std::string& cmd, const std::string& param, const std::string& st,
           const std::string& data) { host::CallJavaGameCustomCommand(ctxId, cmd, param, st, data); },
        nullptr);
    int64_t answered = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        int64_t before = answered;
        KorMGSDK::login([&](bool ok, const std::string&) { answered += ok; });
        // Bounded: an answer that never comes ends the run with an error instead of a hang.
        for (int spin = 0; answered == before && spin < 10000000; ++spin) {
            eng::Engine::Step(0);
            ++frames;
        }
        if (answered == before) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.counters["frames_per_command"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    SetHostFlag("answerOnCallingThread", false);
    StopSdk();
}

void BM_Command_Jni_HostThread(benchmark::State& state) {
    JniRoundTrips(state, false);
}
void BM_Command_Jni_SameThread(benchmark::State& state) {
    JniRoundTrips(state, true);
}

}  // namespace

BENCHMARK(BM_Command_DesktopListener);
BENCHMARK(BM_Command_Jni_SameThread);
BENCHMARK(BM_Command_Jni_HostThread);

int main(int argc, char** argv) {
    if (!StartJvm()) {
        std::fprintf(stderr, "cannot start the Java VM with the test host\n");
        return 1;
    }
    return benchratio::Main(
        argc, argv,
        {{"BM_Command_Jni_SameThread", "BM_Command_DesktopListener", "report"},
         {"BM_Command_Jni_HostThread", "BM_Command_DesktopListener", "report"},
         // with --benchmark_repetitions
         {"BM_Command_Jni_SameThread_median", "BM_Command_DesktopListener_median", "report"},
         {"BM_Command_Jni_HostThread_median", "BM_Command_DesktopListener_median", "report"}});
}
