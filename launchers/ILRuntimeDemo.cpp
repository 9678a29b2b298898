/*
 * Works as one coroutine that suspends only while waiting for the two file reads; the steps from
 * building the streams to RunTest then follow without another wait. The domain and both streams
 * are members, so they outlive the coroutine, while the raw bytes are locals that end with it. A
 * failed read or load is logged and does not stop the sequence.
 */
#include "launchers/ILRuntimeDemo.h"

#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Log.h"
#include "platform/engine/WebRequest.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/EngineTypes.h"

namespace Kor::KorMGSDK {
namespace {

// The bytes behind a file:// URL, waited for frame by frame; an error text is logged.
struct Fetch {
    std::shared_ptr<eng::WebRequest> request;
    std::shared_ptr<eng::WebRequestOperation> operation;
};

}  // namespace

// Defined here because destroying the domain's unique_ptr needs the complete AppDomain, which the
// header only forward-declares.
ILRuntimeDemo::ILRuntimeDemo() = default;
ILRuntimeDemo::~ILRuntimeDemo() = default;

void ILRuntimeDemo::Start() {
    StartCoroutine(LoadHotFixAssembly());
}

void ILRuntimeDemo::OnDestroy() {
    fs.reset();
    p.reset();
}

eng::Routine ILRuntimeDemo::LoadHotFixAssembly() {
    appdomain = std::make_unique<hotfix::AppDomain>(0);
    const std::string base = "file://" + eng::Application::streamingAssetsPath();

    std::vector<uint8_t> dll, pdb;
    for (int i = 0; i < 2; ++i) {
        Fetch fetch;
        fetch.request = eng::WebRequest::Get(base + (i == 0 ? "/HotFix_Project.dll" : "/HotFix_Project.pdb"));
        fetch.operation = fetch.request->Send();
        while (!fetch.operation->isDone()) co_await eng::NextFrame{};
        if (!fetch.request->error().empty()) eng::Log::Error(fetch.request->error());
        (i == 0 ? dll : pdb) = fetch.request->data();
    }

    fs = std::make_unique<std::istringstream>(std::string(dll.begin(), dll.end()));
    // Set even when the symbol read failed, so LoadAssembly gets a non-null symbol stream either
    // way.
    p = std::make_unique<std::istringstream>(std::string(pdb.begin(), pdb.end()));
    try {
        appdomain->LoadAssembly(*fs, p.get());
    } catch (const std::exception&) {
        eng::Log::Error(kLoadFailed);
    }
    appdomain->RegisterValueTypeBinder<eng::Vector3>();
    appdomain->RegisterValueTypeBinder<eng::Quaternion>();
    appdomain->RegisterValueTypeBinder<eng::Vector2>();
    hotfix::BindingTable::Init(*appdomain);  // the engine's internal calls, which RunTest uses

    // Stays Nil when the type is not found or the wrapper is empty; RunTest still gets one
    // argument.
    hotfix::Value go = hotfix::Nil;
    if (appdomain->FindType("KorEngine.GameObject") != nullptr) {
        if (hotfix::ObjectRef wrapper = hotfix::WrapEngineObject(*appdomain, gameObject())) go = wrapper;
    }
    appdomain->InvokeStatic("TestMonoBehaviour", "RunTest", {go});
    // Also reached after a failed load, but an exception from the steps after the catch leaves it
    // false.
    finished_ = true;
}

}  // namespace Kor::KorMGSDK
