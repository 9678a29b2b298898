#include "launchers/ILRuntimeGameLauncher.h"

#include <exception>
#include <filesystem>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

#include "adapters/AdaptersHotfixBindings.h"
#include "adapters/HotFixFunctionHelper.h"
#include "launchers/Adapter_Protobuf.h"
#include "launchers/FrameworkHotfixBindings.h"
#include "launchers/JsonMapperRegistry.h"
#include "launchers/SdkHotfixBindings.h"
#include "platform/engine/Digest.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/DomainObject.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/EngineTypes.h"
#include "platform/hotfix/LibraryAdaptors.h"
#include "platform/hotfix/Runtime.h"
#include "platform/hotfix/SdkAssembly.h"
#include "platform/hotfix/VerdictCache.h"
#include "platform/lua/LuaConst.h"
#include "sdk/KorLogger.h"
#include "sdk/ProcessState.h"

namespace Kor::KorMGSDK {
namespace {

std::unique_ptr<std::ifstream> OpenRequired(const std::string& path) {
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) throw std::runtime_error("Could not find file \"" + path + "\"");
    return stream;
}

std::unique_ptr<std::ifstream> OpenOptional(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    return OpenRequired(path);
}

void Close(std::unique_ptr<std::ifstream>& stream) {
    if (!stream) return;
    stream->close();
    stream.reset();
}

std::shared_ptr<ILRuntimeGameLauncher>& CurrentLauncher() {
    static std::shared_ptr<ILRuntimeGameLauncher> instance;
    return instance;
}

[[maybe_unused]] const bool kInstanceResetRegistered =
    ProcessState::AddReset(ProcessState::kRankLaunchers, [] { CurrentLauncher().reset(); });

// Says why a static entry method `main.<method>` with `count` parameters is not there: a method of that name
// with another number of parameters, or one that is not static. Empty when nothing of that name exists.
std::string OtherShapes(hotfix::AppDomain& domain, const char* method, int count) {
    std::string found;
    for (int n = 0; n <= 8; ++n) {
        const hotfix::IMethod* m = domain.GetMethod("main", method, n);
        if (!m || (n == count && m->IsStatic())) continue;
        if (!found.empty()) found += ", ";
        found += std::string(m->IsStatic() ? "static " : "non-static ") + method + " with " +
                 std::to_string(n) + (n == 1 ? " parameter" : " parameters");
    }
    return found;
}

// The whole stream, read once: the bytes checked are the bytes loaded.
std::vector<uint8_t> ReadAll(std::ifstream& in) {
    // One read of the file's size (a character at a time showed in the load's profile).
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::vector<uint8_t> bytes;
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.peek() != std::ifstream::traits_type::eof())  // the file grew, or its size could not be told
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw hotfix::LoadError("cannot load assembly: reading the code stream failed");
    in.clear();
    in.seekg(0);
    return bytes;
}

std::vector<uint8_t> ReadAll(std::ifstream* in) {
    return in != nullptr ? ReadAll(*in) : std::vector<uint8_t>{};
}

// Verdicts of the contained checks by the bytes they were made from (compared in full): a game loaded again
// is not read and verified again, and a changed file is. The verifier's verdict also depends on the SDK
// assembly the game's code resolves against, which a contained game may only bring as the host's own.
struct KeptVerdicts {
    static constexpr size_t kAssemblies = 4;
    hotfix::VerdictCache sdk{kAssemblies}, metadata{kAssemblies}, verifier{kAssemblies};
};
KeptVerdicts& Kept() {
    static KeptVerdicts kept;
    return kept;
}

// A contained game brings the SDK's assembly in its folder, and that assembly may do what the game's may not
// (internal calls, reflection): it must be the one this runtime was built with, byte for byte.
bool IsHostSdk(const std::vector<uint8_t>& bytes, const std::string& gamePath) {
    auto digestCheck = [&]() -> hotfix::VerdictCache::Verdict {
        const std::string digest =
            eng::Sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (digest == hotfix::SdkAssemblySha256()) return {};
        return {"not the host's SDK assembly"};
    };
    if (Kept().sdk.Of(bytes, digestCheck).empty()) return true;
    eng::Log::Error(
        "LoadGame refused: KORCPP.dll.bytes is not the host's SDK assembly (not allowed for a "
        "contained game): " +
        gamePath + "/KORCPP.dll.bytes");
    return false;
}

// A contained game's assembly is read before any of it runs: each use the policy refuses is one error line,
// and the game is not run. True when there is none.
bool NoneRefused(const std::vector<std::string>& refused, const std::string& gamePath) {
    for (const std::string& use : refused)
        eng::Log::Error(std::string("LoadGame refused: main.dll ")
                            .append(use)
                            .append(" (not allowed for a contained game): ")
                            .append(gamePath)
                            .append("/main.dll.bytes"));
    return refused.empty();
}

bool PassesContainedCheck(const std::vector<uint8_t>& code, const std::string& gamePath) {
    return NoneRefused(Kept().metadata.Of(code, [&] { return hotfix::ContainedGameViolations(code); }),
                       gamePath);
}

bool PassesVerifier(hotfix::AppDomain& domain, const hotfix::LoadedAssembly& game,
                    const std::vector<uint8_t>& code, const std::string& gamePath) {
    return NoneRefused(Kept().verifier.Of(code, [&] { return hotfix::UnverifiableCode(domain, game); }),
                       gamePath);
}

// The game's assembly must define `public class main` in no namespace with `static void Main(string json,
// object domain)` and `static void Quit(string json)`; a missing or misshapen entry would otherwise run
// nothing without a word. Logs one error line per problem, naming what was looked for and the file.
void CheckEntryShape(hotfix::AppDomain& domain, const std::string& file, const std::string& gameAssembly) {
    const char* tag = ILRuntimeGameLauncher::kTag;
    if (!domain.FindType("main")) {
        std::string elsewhere;
        for (const auto& [name, info] : domain.LoadedTypes()) {
            if (info.assemblyName != gameAssembly) continue;
            size_t cut = name.find_last_of("./");
            if (cut != std::string::npos && name.compare(cut + 1, std::string::npos, "main") == 0)
                elsewhere += (elsewhere.empty() ? "" : ", ") + name;
        }
        KorLogger::Error(tag, "LoadGame no type main in no namespace in " + file +
                                  (elsewhere.empty() ? ": the game's entry type must be `public class main` "
                                                       "outside any namespace"
                                                     : "; found " + elsewhere +
                                                           ": move the entry type out of its namespace or "
                                                           "class") +
                                  "; Main and Quit are not called");
        return;
    }
    struct Entry {
        const char* method;
        int count;
        const char* shape;
    };
    for (const Entry& e : {Entry{"Main", 2, "static void Main(string json, object domain)"},
                           Entry{"Quit", 1, "static void Quit(string json)"}}) {
        const hotfix::IMethod* m = domain.GetMethod("main", e.method, e.count);
        if (m && m->IsStatic()) continue;
        std::string other = OtherShapes(domain, e.method, e.count);
        KorLogger::Error(
            tag, std::string("LoadGame main.") + e.method + " not found in " + file + ": looked for " +
                     e.shape + (other.empty() ? std::string() : "; found " + other) + "; it is not called");
    }
}

}  // namespace

std::shared_ptr<IGameLauncher> ILRuntimeGameLauncher::Instance() {
    std::shared_ptr<ILRuntimeGameLauncher> launcher(new ILRuntimeGameLauncher());
    CurrentLauncher() = launcher;
    return launcher;
}

std::shared_ptr<ILRuntimeGameLauncher> ILRuntimeGameLauncher::CurrentInstance() {
    return CurrentLauncher();
}

ILRuntimeGameLauncher::~ILRuntimeGameLauncher() {
    // At process exit (the last launcher is a static) the runtime is left to the operating system; logging
    // and unloading from here would reach a log and a runtime that are already torn down.
    if (hotfix::Runtime::Exiting()) {
        (void)appdomain.release();
        return;
    }
    // A launcher dropped without a destroy (a second load) still owns its domain and streams.
    try {
        DisposeDomain();
    } catch (const std::exception& e) {
        eng::Log::Error(std::string("ILRuntimeGameLauncher: disposing the domain failed: ") + e.what());
    }
    CloseStreams();
}

bool ILRuntimeGameLauncher::StreamOpen(int which) const {
    const std::unique_ptr<std::ifstream>* streams[] = {&fs, &p, &sdkfs, &sdkp};
    if (which < 0 || which > 3) return false;
    return *streams[which] != nullptr && (*streams[which])->is_open();
}

void ILRuntimeGameLauncher::LoadGame(const LoadGameModel& model, eng::GameObject*) {
    KorLogger::DebugFormat(kTag, "LoadGame MgId = {0} GamePath = {1}", model.MgId(), model.GamePath());
    LoadGameInternal(model);
}

void ILRuntimeGameLauncher::LoadGameInternal(const LoadGameModel& model) {
    KorLogger::Debug(kTag, "LoadGameInternal");
    const std::string& gamePath = model.GamePath();
    std::string gameAssembly;  // set once the game's assembly has loaded
    try {
        hotfix::Runtime::SetCallBudget(LuaConst::callBudgetSeconds());
        if (!appdomain) appdomain = std::make_unique<hotfix::AppDomain>(0);
        CloseStreams();
        sdkfs = OpenRequired(gamePath + "/KORCPP.dll.bytes");
        const std::vector<uint8_t> sdkCode = ReadAll(*sdkfs);
        const bool contained = LuaConst::gameTrust() == GameTrust::Contained;
        if (contained && !IsHostSdk(sdkCode, gamePath)) return;
        sdkp = OpenOptional(gamePath + "/KORCPP.pdb.bytes");
        const std::vector<uint8_t> sdkSymbols = ReadAll(sdkp.get());
        appdomain->LoadAssembly(sdkCode, sdkp ? &sdkSymbols : nullptr, hotfix::SymbolReader{});
        fs = OpenRequired(gamePath + "/main.dll.bytes");
        const std::vector<uint8_t> code = ReadAll(*fs);
        if (contained && !PassesContainedCheck(code, gamePath)) return;
        p = OpenOptional(gamePath + "/main.pdb.bytes");
        const std::vector<uint8_t> symbols = ReadAll(p.get());
        hotfix::LoadedAssembly game =
            appdomain->LoadAssembly(code, p ? &symbols : nullptr, hotfix::SymbolReader{});
        // The bodies are verified once the assembly can resolve what it names, still before any of it runs;
        // a refused game's domain goes at once, so that nothing of it (its Quit) is ever called.
        if (contained && !PassesVerifier(*appdomain, game, code, gamePath)) {
            DisposeDomain();
            CloseStreams();
            return;
        }
        gameAssembly = game.name;
        if (!game.symbolsLoaded)
            KorLogger::Warn(kTag,
                            "LoadGame " + gamePath + "/main.dll.bytes loaded without symbols (" +
                                (p ? "main.pdb.bytes could not be read as symbols" : "no main.pdb.bytes") +
                                "): stack traces of the game have no line numbers; stage the "
                                "main.dll.mdb of mcs -debug as main.pdb.bytes");
    } catch (const std::exception& e) {
        eng::Log::Error(std::string(kLoadErrorPrefix) + e.what() + "__" + gamePath + "/main.dll.bytes");
    }
    if (!appdomain) return;  // no domain could be made: nothing to initialise or run
    InitializeILRuntime();
    if (!gameAssembly.empty()) CheckEntryShape(*appdomain, gamePath + "/main.dll.bytes", gameAssembly);
    hotfix::ObjectRef domainObject = hotfix::MakeDomainObject(*appdomain);
    hotfix::Value domainArg = domainObject ? hotfix::Value(domainObject) : hotfix::Value(hotfix::Nil);
    appdomain->InvokeStatic("main", "Main", {model.ToJson(), domainArg});
}

void ILRuntimeGameLauncher::InitializeILRuntime() {
    hotfix::AppDomain& domain = *appdomain;
    JsonMapperRegistry::RegisterILRuntimeCLRRedirection(domain);

    domain.RegisterCrossBindingAdaptor(std::make_unique<hotfix::ComponentAdaptor>());
    domain.RegisterCrossBindingAdaptor(std::make_unique<hotfix::EnumeratorAdaptor>());
    domain.RegisterCrossBindingAdaptor(std::make_unique<hotfix::AsyncStateMachineAdaptor>());
    domain.RegisterCrossBindingAdaptor(std::make_unique<hotfix::EnumerableAdaptor>());
    domain.RegisterCrossBindingAdaptor(std::make_unique<hotfix::ExceptionAdaptor>());
    domain.RegisterCrossBindingAdaptor(std::make_unique<Adapter_Protobuf>());

    domain.RegisterValueTypeBinder<eng::Vector3>();
    domain.RegisterValueTypeBinder<eng::Quaternion>();
    domain.RegisterValueTypeBinder<eng::Vector2>();

    std::weak_ptr<ILRuntimeGameLauncher> self = weak_from_this();
    ProtobufTypeHooks::SetCreateInstance([self](const std::string& typeName) {
        auto launcher = self.lock();
        if (!launcher) throw std::logic_error("the launcher behind the protobuf hooks is gone");
        return launcher->PType_CreateInstance(typeName);
    });
    ProtobufTypeHooks::SetGetRealType([self](const ProtoObject& o) {
        auto launcher = self.lock();
        if (!launcher) throw std::logic_error("the launcher behind the protobuf hooks is gone");
        return launcher->PType_GetRealType(o);
    });

    RegisterHotfixDelegates(domain);

    RegisterSdkHotfixBindings();
    RegisterFrameworkHotfixBindings();
    RegisterAdaptersHotfixBindings();
    hotfix::BindingTable::Init(domain);
}

hotfix::ObjectRef ILRuntimeGameLauncher::PType_CreateInstance(const std::string& typeName) {
    if (!appdomain) throw std::logic_error("PType_CreateInstance: no hot-fix domain is loaded");
    return hotfix::ObjectRef(appdomain->Instantiate(typeName));
}

ProtoType ILRuntimeGameLauncher::PType_GetRealType(const ProtoObject& o) {
    if (const auto* wrapper = std::get_if<const hotfix::AdaptorObject*>(&o)) {
        // The runtime's wrapper of an interpreted instance: the serialiser's type of the instance's class.
        if (*wrapper == nullptr || !appdomain) return {};
        return ProtobufTypeHooks::FindType(*appdomain, (*wrapper)->ILInstance().TypeName());
    }
    const hotfix::ObjectRef& object = std::get<hotfix::ObjectRef>(o);
    MonoClass* klass = object.Class();
    if (klass == nullptr) return {};
    return ProtoType{hotfix::ClassFullName(klass), klass};
}

void ILRuntimeGameLauncher::DestroyGame(const DestroyGameModel& model) {
    KorLogger::Debug(kTag, "DestroyGame");
    EndGame(model);
    if (SceneIndex >= 3) SceneIndex = 1;
    eng::SceneManager::LoadScene(SceneIndex);
    ++SceneIndex;
}

void ILRuntimeGameLauncher::ReleaseGame(const DestroyGameModel& model) {
    KorLogger::Debug(kTag, "ReleaseGame");
    EndGame(model);
}

void ILRuntimeGameLauncher::EndGame(const DestroyGameModel& model) {
    if (appdomain) {
        // A Quit that fails still ends the game: the domain and the streams are released before the error
        // passes on, so a broken game cannot keep its domain alive.
        std::exception_ptr quitFailure;
        try {
            appdomain->InvokeStatic("main", "Quit", {model.ToJson()});
        } catch (...) {
            quitFailure = std::current_exception();
        }
        DisposeDomain();
        CloseStreams();
        if (quitFailure) std::rethrow_exception(quitFailure);
    }
}

void ILRuntimeGameLauncher::DisposeDomain() {
    if (!appdomain) return;
    // A game that destroys itself from its own code still has frames in the domain: Release unloads it when
    // they have returned.
    hotfix::AppDomain::Release(std::move(appdomain));
}

void ILRuntimeGameLauncher::CloseStreams() {
    Close(fs);
    Close(p);
    Close(sdkfs);
    Close(sdkp);
}

}  // namespace Kor::KorMGSDK
