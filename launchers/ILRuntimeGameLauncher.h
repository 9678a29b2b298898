// The launcher of hot-fix assembly games (framework type 4).
//
// Load: a domain (made once per launcher), the SDK's hot-fix assembly gamePath + "/KORCPP.dll.bytes" and then
// the game's gamePath + "/main.dll.bytes", each with its symbol file (".pdb.bytes", holding Mono symbols)
// when present; a failure there is logged on the engine's error log as
// "加载热更DLL失败，请确保编译过热更DLL_<message>__<gamePath>/main.dll.bytes" and loading goes on. Then the
// domain is initialised (InitializeILRuntime) and main.Main(load JSON, domain object) runs.
// Destroy: main.Quit(destroy JSON), the domain disposed, the four streams closed; then the scene of build
// index SceneIndex (1, 2, 1, 2, ... on one launcher) is loaded. The domain and streams are released even when
// Quit throws; the error then passes on.
//
// Errors of initialisation, Main, Quit and the scene load are not caught here (a managed exception arrives as
// hotfix::ManagedException with the managed stack). Main thread only.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "launchers/ProtobufTypeHooks.h"
#include "sdk/IGameLauncher.h"

namespace hotfix {
class AppDomain;
}

namespace Kor::KorMGSDK {

class ILRuntimeGameLauncher : public IGameLauncher,
                              public std::enable_shared_from_this<ILRuntimeGameLauncher> {
  public:
    static constexpr const char* kTag = "ILRuntimeGameLauncher";
    static constexpr const char* kLoadErrorPrefix = "加载热更DLL失败，请确保编译过热更DLL_";

    // A new launcher (SceneIndex 1, nothing loaded), which becomes mInstance.
    static std::shared_ptr<IGameLauncher> Instance();
    // The launcher constructed last (until a ProcessState scope forgets it).
    static std::shared_ptr<ILRuntimeGameLauncher> CurrentInstance();

    ~ILRuntimeGameLauncher() override;

    void LoadGame(const LoadGameModel& model, eng::GameObject* gameObject) override;
    void DestroyGame(const DestroyGameModel& model) override;
    // Quit, the domain and the streams, without the scene change.
    void ReleaseGame(const DestroyGameModel& model) override;

    // The serialiser's hooks: a new instance of the interpreted type of that full name (no constructor
    // arguments), and the type a message is serialised as.
    hotfix::ObjectRef PType_CreateInstance(const std::string& typeName);
    ProtoType PType_GetRealType(const ProtoObject& o);

    hotfix::AppDomain* Domain() const { return appdomain.get(); }
    int32_t NextSceneIndex() const { return SceneIndex; }
    // Which streams are open: main, main symbols, SDK, SDK symbols.
    bool StreamOpen(int which) const;

  private:
    ILRuntimeGameLauncher() = default;
    void LoadGameInternal(const LoadGameModel& model);
    void InitializeILRuntime();
    void CloseStreams();
    void DisposeDomain();
    // Quit, then the domain and the streams; a failure of Quit passes on after them.
    void EndGame(const DestroyGameModel& model);

    std::unique_ptr<hotfix::AppDomain> appdomain;
    std::unique_ptr<std::ifstream> fs;
    std::unique_ptr<std::ifstream> p;
    std::unique_ptr<std::ifstream> sdkfs;
    std::unique_ptr<std::ifstream> sdkp;
    int32_t SceneIndex = 1;
};

// Registers with a domain the delegate shapes and converters hot-fix code may pass where native callbacks are
// expected, in a fixed order (30 shapes, 10 converters). The converters' functions are made once per process.
void RegisterHotfixDelegates(hotfix::AppDomain& domain);

}  // namespace Kor::KorMGSDK
