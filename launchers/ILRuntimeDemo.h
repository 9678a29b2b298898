// A stand-alone component that exercises the hot-fix runtime without the SDK: before its first frame it
// starts the routine LoadHotFixAssembly, which reads "/HotFix_Project.dll" and "/HotFix_Project.pdb" from the
// streaming-assets directory through the engine's web request (file:// URLs, one frame per wait), loads the
// assembly into a new domain, registers the three value-type binders and the engine's internal calls, and
// calls TestMonoBehaviour.RunTest(its scene object).
//
// A failed request logs the request's error text; a failed load logs one fixed line naming the sample project
// to build; RunTest is called either way (and finds nothing when the load failed). On destruction the two
// in-memory streams are released; the domain is kept until the component's memory goes. Main thread only.
#pragma once

#include <memory>
#include <sstream>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

namespace hotfix {
class AppDomain;
}

namespace Kor::KorMGSDK {

class ILRuntimeDemo : public eng::Component {
  public:
    static constexpr const char* kLoadFailed =
        "Failed to load HotFix_Project.dll: build the hot-fix solution first "
        "(examples/csharp/HotFix_Project)";

    ILRuntimeDemo();
    ~ILRuntimeDemo() override;

    void Start() override;
    void OnDestroy() override;

    hotfix::AppDomain* Domain() const { return appdomain.get(); }
    // The routine ran to its end.
    bool Finished() const { return finished_; }
    bool StreamsOpen() const { return fs != nullptr || p != nullptr; }

  private:
    eng::Routine LoadHotFixAssembly();

    std::unique_ptr<hotfix::AppDomain> appdomain;
    std::unique_ptr<std::istringstream> fs;
    std::unique_ptr<std::istringstream> p;
    bool finished_ = false;
};

}  // namespace Kor::KorMGSDK
