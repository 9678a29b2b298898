// The native half of an Android app's own library, libkorgame.so: the runtime's static libraries linked into
// one shared library with this file. The runtime brings JNI_OnLoad (the VM and EngineMessages' native method
// are bound when the app loads the library); this file only runs the engine: its frame loop on a thread of
// its own (the engine's main thread, attached to the VM on its first call into Java), with the SDK component
// on the scene object "KorMGSDK", to which the Java host sends its texts.
//
// Java side: tech.kor.example.KorGame (start and stop, bound by their exported names).
#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "launchers/GameLauncherImpl.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/lua/DelegateFactory.h"
#include "sdk/KorMGSDK.h"

namespace {

std::mutex gMutex;
std::thread gEngineThread;
std::atomic<bool> gStop{false};

void RunEngine() {
    using namespace Kor::KorMGSDK;
    eng::Engine::Reset();  // this thread is the engine's main thread from here on
    RegisterGameLauncher();
    eng::GameObject* object = eng::GameObject::Create("KorMGSDK");
    object->AddComponent<KorMGSDK>();
    eng::DontDestroyOnLoad(object);
    luab::DelegateFactory::Init();
    KorMGSDK::SetGameLauncher(std::make_shared<GameLauncherImpl>());
    eng::Engine::Run(60, [] { return gStop.load(); });
    eng::Engine::Reset();
}

}  // namespace

// Starts the engine's thread (once; a second call while it runs does nothing).
extern "C" JNIEXPORT void JNICALL Java_tech_kor_example_KorGame_start(JNIEnv*, jclass) {
    std::lock_guard lock(gMutex);
    if (gEngineThread.joinable()) return;
    gStop = false;
    gEngineThread = std::thread(RunEngine);
}

// Ends the frame loop, destroys the scene and waits for the engine's thread to end.
extern "C" JNIEXPORT void JNICALL Java_tech_kor_example_KorGame_stop(JNIEnv*, jclass) {
    std::lock_guard lock(gMutex);
    if (!gEngineThread.joinable()) return;
    gStop = true;
    gEngineThread.join();
}
