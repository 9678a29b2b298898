// One game's isolated world inside the IL runtime: its assemblies, types, statics, handles and registrations.
//
//   hotfix::AppDomain domain;                                  // starts the runtime on first use
//   domain.LoadAssembly(sdkBytes, &sdkSymbols);                // symbols: .mdb (or portable pdb) bytes
//   domain.LoadAssembly(gameBytes);
//   domain.Invoke("main", "Main", nullptr, {json, Nil});      // std::nullopt when main/Main(2) is absent
//   hotfix::Instance player = domain.Instantiate("Game.Player", {"ann", int64_t{100}});
//   const hotfix::IMethod* hit = domain.GetMethod("Game.Player", "Hit", 1);
//   domain.Invoke(*hit, player, {int64_t{5}});
//
// Every image gets a name unique to its domain: the runtime caches images by name across domains, so two
// domains loading "main.dll" would otherwise share one image. Metadata is resolved with the domain current.
// Dispose() (also run by the destructor) frees every GC handle into the domain, makes the root domain current
// and unloads it; references that outlive it read as null.
//
// Disposing a domain whose code is running on this thread (a game that destroys itself from Main or from a
// callback): the dispose hooks run at once and the domain counts as disposed (Disposed() is true, native
// calls into it are refused), but the handles and the unload wait until the outermost managed frame of the
// domain has returned; unloading under live frames would pull their code away. An owner that drops the object
// at that point hands it to Release(), which keeps it until then.
//
// All calls come from threads attached to the runtime; the main thread is (see Runtime).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <typeindex>
#include <vector>

#include "platform/hotfix/CrossBindingAdaptor.h"
#include "platform/hotfix/Delegates.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Marshal.h"
#include "platform/hotfix/Value.h"

typedef struct _MonoImage MonoImage;
typedef struct _MonoMethod MonoMethod;

namespace hotfix {

// Thrown when bytes cannot be loaded as an assembly.
class LoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads debug symbols from memory. The runtime accepts Mono symbol files (.mdb, what mcs -debug writes) and
// separate portable pdb files; the format is recognised by its signature. Bytes of neither format are ignored
// with a warning (the assembly still loads, without line numbers).
struct SymbolReader {
    enum class Format { Mdb, PortablePdb };
    static std::optional<Format> Detect(std::span<const uint8_t> bytes);
};

struct LoadedAssembly {
    std::string name;       // assembly name from its metadata
    std::string imageName;  // the unique name the image was registered under
    bool symbolsLoaded = false;
    size_t typeCount = 0;
    MonoImage* image = nullptr;  // the domain's image of it, valid until the domain is disposed
};

// An entry of the domain's table of loaded types.
struct TypeInfo {
    std::string fullName;  // "Ns.Name", nested "Ns.Outer/Inner"
    std::string assemblyName;
    MonoImage* image = nullptr;
    uint32_t token = 0;
};

// A resolved method; owned by its domain's cache, valid until the domain is disposed.
class IMethod {
  public:
    IMethod(MonoMethod* method, std::string declaringType, std::string name, int parameterCount,
            bool isStatic)
        : method_(method),
          declaringType_(std::move(declaringType)),
          name_(std::move(name)),
          parameterCount_(parameterCount),
          static_(isStatic) {}
    MonoMethod* Raw() const { return method_; }
    const std::string& DeclaringType() const { return declaringType_; }
    const std::string& Name() const { return name_; }
    int ParameterCount() const { return parameterCount_; }
    bool IsStatic() const { return static_; }

  private:
    MonoMethod* method_;
    std::string declaringType_;
    std::string name_;
    int parameterCount_;
    bool static_;
};

// The `this` of a call: nothing (static), or a managed object however it is held.
class ObjectView {
  public:
    ObjectView(std::nullptr_t = nullptr) {}
    ObjectView(MonoObject* object) : object_(object) {}
    ObjectView(const Instance& instance) : object_(instance.Get()) {}
    ObjectView(const ObjectRef& ref) : object_(ref.Get()) {}
    MonoObject* Get() const { return object_; }

  private:
    MonoObject* object_ = nullptr;
};

class AppDomain {
  public:
    // Flags are accepted for compatibility with the launcher's "default flags (0)"; none are defined.
    explicit AppDomain(int flags = 0);
    ~AppDomain();
    AppDomain(const AppDomain&) = delete;
    AppDomain& operator=(const AppDomain&) = delete;

    // The AppDomain whose runtime domain is current on this thread (inside internal calls: the caller's).
    static AppDomain* Current();
    // The domain of the managed code that made the internal call running now; throws std::logic_error when
    // no domain is current (the one check every internal call that needs its caller's domain makes).
    static AppDomain& Calling();
    // Disposes the domain and destroys the object: now, or, while its code runs on this thread, once the
    // outermost managed frame of it has returned.
    static void Release(std::unique_ptr<AppDomain> domain);

    // Loads an assembly from bytes, with optional symbol bytes. Throws LoadError for bytes that are not an
    // assembly. The bytes are copied; the buffers may be released afterwards.
    LoadedAssembly LoadAssembly(std::span<const uint8_t> code, const std::vector<uint8_t>* symbols = nullptr,
                                const SymbolReader& reader = {});
    // Reads both streams to their end (the symbol stream may be null).
    LoadedAssembly LoadAssembly(std::istream& code, std::istream* symbols, const SymbolReader& reader = {});
    const std::vector<LoadedAssembly>& Assemblies() const { return assemblies_; }

    // Table of loaded types by full name; a later assembly's type shadows an earlier one of the same name.
    const std::map<std::string, TypeInfo, std::less<>>& LoadedTypes() const { return types_; }
    const TypeInfo* FindType(std::string_view fullName) const;
    // The class of a loaded type, or of a core library type ("System.Collections.IEnumerator"); nullptr if
    // none.
    MonoClass* FindClass(std::string_view fullName);

    // New instance of a loaded type, running the constructor with args.size() parameters. Throws
    // TypeNotFoundError for an unknown type, NotFoundError for a missing constructor, TypeError for an
    // abstract class or interface, and ManagedException when the constructor throws.
    Instance Instantiate(std::string_view typeName, const std::vector<Value>& args = {});

    // Calls the method of that name and parameter count (searching base classes too). With an instance the
    // call dispatches virtually; without one only static methods match. Returns std::nullopt, running
    // nothing, when the type or method does not exist; Nil for void methods and null results.
    std::optional<Value> Invoke(std::string_view typeName, std::string_view methodName, ObjectView instance,
                                const std::vector<Value>& args = {});
    std::optional<Value> InvokeStatic(std::string_view typeName, std::string_view methodName,
                                      const std::vector<Value>& args = {}) {
        return Invoke(typeName, methodName, nullptr, args);
    }

    // Cached look-up for repeated calls; nullptr when absent (absence is cached too).
    const IMethod* GetMethod(std::string_view typeName, std::string_view methodName, int parameterCount);
    const IMethod* GetMethod(MonoClass* klass, std::string_view methodName, int parameterCount);
    // Calls a resolved method. A static method ignores the instance; an instance method requires one.
    Value Invoke(const IMethod& method, ObjectView instance, const std::vector<Value>& args = {});

    // Converts a managed object to a Value (strings and boxed primitives become primitives).
    Value ToValue(MonoObject* object);
    ObjectRef Wrap(MonoObject* object) { return ObjectRef(handles_, object); }
    // A managed string.
    ObjectRef NewString(std::string_view utf8);
    // A value as it would arrive in an `object` parameter: booleans and doubles boxed, integers boxed as int
    // when they fit (else as long), texts as strings, objects as themselves, nil as null.
    ObjectRef BoxValue(const Value& value);

    hotfix::DelegateManager& DelegateManager() { return delegates_; }

    void RegisterCrossBindingAdaptor(std::unique_ptr<CrossBindingAdaptor> adaptor);
    const std::vector<std::unique_ptr<CrossBindingAdaptor>>& Adaptors() const { return adaptors_; }
    // The first adaptor covering the object's class, or nullptr.
    CrossBindingAdaptor* FindAdaptor(MonoClass* klass, const std::type_info* nativeType = nullptr);
    // A native wrapper of type Native for the managed object; nullptr when no registered adaptor covers it.
    template <class Native>
    std::unique_ptr<Native> Adapt(const ObjectRef& object) {
        CrossBindingAdaptor* adaptor = FindAdaptor(object.Class(), &typeid(Native));
        if (adaptor == nullptr) return nullptr;
        std::unique_ptr<AdaptorObject> made = adaptor->CreateCLRInstance(*this, object);
        auto* native = dynamic_cast<Native*>(made.get());
        if (native == nullptr) return nullptr;
        made.release();
        return std::unique_ptr<Native>(native);
    }

    // Binds a blittable native struct to its managed struct (ValueTypeTraits<T>::kManagedName). Checks the
    // sizes agree once the managed type is loaded (now, or at first use); a mismatch throws TypeError.
    template <class T>
    void RegisterValueTypeBinder() {
        static_assert(ValueTypeTraits<T>::kBlittable,
                      "specialise hotfix::ValueTypeTraits for the type first");
        binders_[std::type_index(typeid(T))] = Binder{ValueTypeTraits<T>::kManagedName, sizeof(T), false};
        CheckBinder(binders_[std::type_index(typeid(T))], false);
    }
    template <class T>
    bool HasValueTypeBinder() const {
        return binders_.count(std::type_index(typeid(T))) != 0;
    }
    // A boxed managed copy of a native struct.
    template <class T>
    ObjectRef Box(const T& value) {
        MonoClass* klass = BinderClass(std::type_index(typeid(T)));
        return BoxRaw(klass, &value);
    }
    // The native copy of a boxed managed struct; throws TypeError when the value is not one.
    template <class T>
    T Unbox(const Value& value) {
        MonoClass* klass = BinderClass(std::type_index(typeid(T)));
        T out{};
        UnboxRaw(klass, value, &out, sizeof(T));
        return out;
    }

    MonoDomain* Raw() const { return domain_; }
    int Serial() const { return serial_; }
    bool Disposed() const { return domain_ == nullptr || closing_; }
    // Disposed while its code was running; the unload is still to come.
    bool UnloadPending() const { return domain_ != nullptr && closing_; }
    const std::shared_ptr<detail::HandleTable>& Handles() const { return handles_; }
    // GC handles held into this domain right now.
    size_t HandleCount() const;
    // Runs when the domain is disposed, before anything is released (last added first). A hook that throws is
    // logged; the others still run.
    void AddDisposeHook(std::function<void()> hook);
    void Dispose();

  private:
    struct Binder {
        std::string managedName;
        size_t size;
        bool checked;
    };
    struct MethodKey {
        MonoClass* klass;
        std::string name;
        int argc;
        bool operator<(const MethodKey& o) const {
            return std::tie(klass, name, argc) < std::tie(o.klass, o.name, o.argc);
        }
    };

    void RequireLive() const;
    MonoClass* ResolveClass(const TypeInfo& type);
    void IndexTypes(MonoImage* image, const std::string& assemblyName, size_t& count);
    void CheckBinder(Binder& binder, bool required);
    MonoClass* BinderClass(std::type_index type);
    ObjectRef BoxRaw(MonoClass* klass, const void* data);
    void UnboxRaw(MonoClass* klass, const Value& value, void* out, size_t size);
    MonoObject* Call(MonoMethod* method, MonoObject* self, const std::vector<Value>& args);
    void RunDisposeHooks();
    void FinishDispose();

    MonoDomain* domain_ = nullptr;
    bool closing_ = false;
    std::unique_ptr<AppDomain> self_;  // set by Release while the unload is pending
    int serial_ = 0;
    int imageCounter_ = 0;
    std::shared_ptr<detail::HandleTable> handles_;
    std::vector<LoadedAssembly> assemblies_;
    std::map<std::string, TypeInfo, std::less<>> types_;
    std::map<std::string, MonoClass*, std::less<>> classCache_;
    std::map<MethodKey, std::unique_ptr<IMethod>> methods_;
    hotfix::DelegateManager delegates_;
    std::vector<std::unique_ptr<CrossBindingAdaptor>> adaptors_;
    std::map<std::type_index, Binder> binders_;
    std::vector<std::function<void()>> disposeHooks_;
};

}  // namespace hotfix
