#include "platform/hotfix/AppDomain.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>

#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/engine/Log.h"
#include "platform/hotfix/ManagedCall.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace {

// Arguments of one call live in fixed arrays on the calling stack frame: the collector scans native stacks
// conservatively, which keeps the objects they point to alive and in place. Heap memory is not scanned.
constexpr size_t kMaxArguments = 16;

// Guards gRegistry. The unload runs without it held.
std::mutex gRegistryMutex;
std::unordered_map<MonoDomain*, AppDomain*> gRegistry;
// Numbers the domains of the process from 1; the number goes into domain and image names, and is
// not given out twice.
std::atomic<int> gSerial{0};

// Mono's look-up by name covers one class, so the parents are walked here. The most derived match
// wins.
MonoMethod* FindMethodInHierarchy(MonoClass* klass, const char* name, int argc) {
    for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k)) {
        if (MonoMethod* m = mono_class_get_method_from_name(k, name, argc)) return m;
    }
    return nullptr;
}

bool IsStatic(MonoMethod* method) {
    uint32_t implFlags = 0;
    return (mono_method_get_flags(method, &implFlags) & MONO_METHOD_ATTR_STATIC) != 0;
}

}  // namespace

std::optional<SymbolReader::Format> SymbolReader::Detect(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kMdb[8] = {0x14, 0xa6, 0x7f, 0xfd,
                                        0x23, 0x26, 0xe8, 0x45};  // 0x45e82623fd7fa614 LE
    static constexpr uint8_t kPdb[4] = {'B', 'S', 'J', 'B'};
    // The length is tested before memcmp, so input shorter than a signature is not read past its
    // end and counts as unknown.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kMdb, 8) == 0) return Format::Mdb;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPdb, 4) == 0) return Format::PortablePdb;
    return std::nullopt;
}

ManagedDelegate::ManagedDelegate(ObjectRef object) : object_(std::move(object)) {
    MonoClass* klass = object_.Class();
    if (klass != nullptr && !mono_class_is_delegate(klass))
        throw TypeError("object of type " + ClassFullName(klass) + " is not a delegate");
}

// The runtime must be up before the thread can be checked and a domain created. Registration comes
// last, so a constructor that throws leaves no entry pointing to a dead object.
AppDomain::AppDomain(int /*flags*/) {
    Runtime::EnsureStarted();
    detail::RequireCallableThread();
    serial_ = ++gSerial;
    std::string name = "kor-game-" + std::to_string(serial_);
    domain_ = mono_domain_create_appdomain(name.data(), nullptr);
    if (domain_ == nullptr) throw std::runtime_error("cannot create hotfix domain");
    handles_ = std::make_shared<detail::HandleTable>(domain_);
    std::lock_guard lock(gRegistryMutex);
    gRegistry[domain_] = this;
}

// Takes one of three ways: at process exit it only unregisters, with a disposal already pending it
// hands the unload over, and otherwise it disposes now.
AppDomain::~AppDomain() {
    if (Runtime::Exiting()) {
        // Static destruction: the runtime is left to the operating system, and so is the domain.
        std::lock_guard lock(gRegistryMutex);
        gRegistry.erase(domain_);
        return;
    }
    if (closing_ && domain_ != nullptr) {
        // Dropped while its code still runs (an owner that did not use Release): the unload still waits for
        // the frames, without this object.
        {
            std::lock_guard lock(gRegistryMutex);
            gRegistry.erase(domain_);
        }
        // Captures the domain and the handle table by value, because this object is gone when the
        // callback runs. The handles go first, while the domain they point into still exists.
        detail::DeferUntilDomainLeft(domain_, [domain = domain_, handles = handles_] {
            handles->ReleaseAll();
            mono_domain_set(Runtime::RootDomain(), false);
            mono_domain_unload(domain);
        });
        return;
    }
    try {
        // An exception that left a destructor would end the process, so a failure is logged
        // instead.
        Dispose();
    } catch (const std::exception& e) {
        eng::Log::Error(std::string("hotfix: disposing domain failed: ") + e.what());
    }
}

void AppDomain::Release(std::unique_ptr<AppDomain> domain) {
    if (!domain) return;
    AppDomain* raw = domain.get();
    // If the unload finishes here, the parameter destroys the object on return, and the
    // destructor's own Dispose finds domain_ null and does nothing. Otherwise the object is made
    // to own itself until FinishDispose lets go.
    raw->Dispose();
    // Still pending: the object lives on until the deferred unload, which destroys it.
    if (raw->UnloadPending()) raw->self_ = std::move(domain);
}

AppDomain* AppDomain::Current() {
    // Threads the game started itself are the runtime's and have the game's domain current; threads the
    // runtime does not know have none.
    if (!Runtime::Started()) return nullptr;
    // The root domain is not in the registry, so a thread that has it current gets nullptr.
    MonoDomain* current = mono_domain_get();
    std::lock_guard lock(gRegistryMutex);
    auto it = gRegistry.find(current);
    return it != gRegistry.end() ? it->second : nullptr;
}

AppDomain& AppDomain::Calling() {
    AppDomain* domain = Current();
    if (domain == nullptr) throw std::logic_error("internal call outside a hotfix domain");
    return *domain;
}

// Tests domain_ and not closing_: dispose hooks run while domain_ is still set, so they can still
// call into the domain.
void AppDomain::RequireLive() const {
    detail::RequireCallableThread();
    if (domain_ == nullptr) throw std::logic_error("hotfix domain is disposed");
}

LoadedAssembly AppDomain::LoadAssembly(std::span<const uint8_t> code, const std::vector<uint8_t>* symbols,
                                       const SymbolReader&) {
    RequireLive();
    if (code.empty()) throw LoadError("cannot load assembly: no bytes");
    if (code.size() > std::numeric_limits<uint32_t>::max())
        throw LoadError("cannot load assembly: too large");
    detail::DomainScope scope(domain_);
    const std::string imageName =
        "kor-" + std::to_string(serial_) + "-" + std::to_string(++imageCounter_) + ".dll";
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    // need_copy: the runtime keeps its own copy, so the caller's buffer may go away.
    MonoImage* image = mono_image_open_from_data_with_name(
        reinterpret_cast<char*>(const_cast<uint8_t*>(code.data())), static_cast<uint32_t>(code.size()), true,
        &status, false, imageName.c_str());
    if (image == nullptr || status != MONO_IMAGE_OK)
        throw LoadError(std::string("cannot load assembly: ") + mono_image_strerror(status));

    LoadedAssembly loaded;
    loaded.imageName = imageName;
    if (symbols != nullptr && !symbols->empty()) {
        if (SymbolReader::Detect(*symbols)) {
            mono_debug_open_image_from_memory(image, symbols->data(), static_cast<int>(symbols->size()));
            MonoDebugHandle* debug = mono_debug_get_handle(image);
            loaded.symbolsLoaded = debug != nullptr && (debug->symfile != nullptr || debug->ppdb != nullptr);
        } else {
            eng::Log::Warning(
                "hotfix: symbol bytes are neither mdb nor portable pdb; loading without line numbers");
        }
    }
    MonoAssembly* assembly = mono_assembly_load_from_full(image, imageName.c_str(), &status, false);
    if (assembly == nullptr) {
        mono_image_close(image);
        throw LoadError(std::string("cannot load assembly: ") + mono_image_strerror(status));
    }
    mono_image_close(image);  // the assembly holds its own reference
    MonoImage* assemblyImage = mono_assembly_get_image(assembly);
    loaded.name = mono_image_get_name(assemblyImage);
    loaded.image = assemblyImage;
    IndexTypes(assemblyImage, loaded.name, loaded.typeCount);
    assemblies_.push_back(loaded);
    classCache_.clear();
    methods_.clear();
    return loaded;
}

LoadedAssembly AppDomain::LoadAssembly(std::istream& code, std::istream* symbols,
                                       const SymbolReader& reader) {
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(code)), std::istreambuf_iterator<char>());
    if (code.bad()) throw LoadError("cannot load assembly: reading the code stream failed");
    std::vector<uint8_t> symbolBytes;
    if (symbols != nullptr)
        symbolBytes.assign(std::istreambuf_iterator<char>(*symbols), std::istreambuf_iterator<char>());
    return LoadAssembly(bytes, symbols != nullptr ? &symbolBytes : nullptr, reader);
}

void AppDomain::IndexTypes(MonoImage* image, const std::string& assemblyName, size_t& count) {
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_TYPEDEF);
    const int rows = mono_table_info_get_rows(table);
    std::vector<std::string> names(static_cast<size_t>(rows));
    // Full names need the enclosing type's name first; nested types always follow their enclosing type in
    // the table, so one forward pass suffices.
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_TYPEDEF_SIZE];
        mono_metadata_decode_row(table, row, cols, MONO_TYPEDEF_SIZE);
        std::string name = mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAME]);
        std::string ns = mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAMESPACE]);
        const uint32_t token = MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row + 1);
        const uint32_t outer = mono_metadata_nested_in_typedef(image, token);
        const uint32_t outerRow = outer & 0x00ffffffu;
        std::string full;
        if (outer != 0 && outerRow >= 1 && outerRow <= static_cast<uint32_t>(row) &&
            !names[outerRow - 1].empty()) {
            full = names[outerRow - 1];
            full += '/';
            full += name;
        } else if (ns.empty()) {
            full = name;
        } else {
            full = ns;
            full += '.';
            full += name;
        }
        names[static_cast<size_t>(row)] = full;
        if (row == 0 && name == "<Module>") continue;
        types_.insert_or_assign(full, TypeInfo{full, assemblyName, image, token});
        ++count;
    }
}

// The map compares with std::less<>, so no std::string is built for the search. The pointer stays
// valid while types_ keeps the entry, but a later assembly may overwrite what it points to.
const TypeInfo* AppDomain::FindType(std::string_view fullName) const {
    auto it = types_.find(fullName);
    return it != types_.end() ? &it->second : nullptr;
}

MonoClass* AppDomain::ResolveClass(const TypeInfo& type) {
    detail::DomainScope scope(domain_);
    return mono_class_get(type.image, type.token);
}

MonoClass* AppDomain::FindClass(std::string_view fullName) {
    RequireLive();
    auto cached = classCache_.find(fullName);
    // May return nullptr: a miss is cached like a hit.
    if (cached != classCache_.end()) return cached->second;
    MonoClass* klass = nullptr;
    // Loaded types win over the core library. A loaded type that fails to resolve does not fall
    // back to a core library type of the same name.
    if (const TypeInfo* type = FindType(fullName)) {
        klass = ResolveClass(*type);
    } else if (fullName.find('/') == std::string_view::npos) {
        // "System.Collections.IEnumerator" splits at the last dot into "System.Collections" and
        // "IEnumerator"; a name without a dot is looked up in the empty namespace.
        const size_t dot = fullName.rfind('.');
        std::string ns = dot == std::string_view::npos ? "" : std::string(fullName.substr(0, dot));
        std::string name(dot == std::string_view::npos ? fullName : fullName.substr(dot + 1));
        detail::DomainScope scope(domain_);
        klass = mono_class_from_name(mono_get_corlib(), ns.c_str(), name.c_str());
    }
    classCache_.emplace(std::string(fullName), klass);
    return klass;
}

// Expects the caller to have made the domain current and to have checked that self fits the
// method. Argument count and limit are tested before the arrays are filled, since the loop indexes
// them without further checks.
MonoObject* AppDomain::Call(MonoMethod* method, MonoObject* self, const std::vector<Value>& args) {
    MonoMethodSignature* sig = mono_method_signature(method);
    const uint32_t count = mono_signature_get_param_count(sig);
    if (args.size() != count)
        throw ArgumentError(detail::MethodDisplayName(method) + " takes " + std::to_string(count) +
                            " arguments, got " + std::to_string(args.size()));
    if (count > kMaxArguments) throw TypeError(detail::MethodDisplayName(method) + ": too many parameters");
    std::array<detail::ArgumentSlot, kMaxArguments> slots;
    std::array<void*, kMaxArguments + 1> argv{};
    // Mono's cursor over the parameters: it starts null, and each call returns the next type, in
    // step with i.
    void* iter = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        MonoType* type = mono_signature_get_params(sig, &iter);
        argv[i] = detail::ToArgument(domain_, args[i], type, slots[i], method, i);
    }
    void* target = self;
    // Methods of a struct take a pointer to its data, not to the box around it. The method's class
    // decides, so a method that a struct inherits from System.Object still receives the box.
    if (self != nullptr && mono_class_is_valuetype(mono_method_get_class(method)))
        target = mono_object_unbox(self);
    return detail::InvokeManaged(method, target, argv.data(), handles_);
}

Value AppDomain::ToValue(MonoObject* object) {
    return detail::ToValue(object, handles_);
}

ObjectRef AppDomain::NewString(std::string_view utf8) {
    RequireLive();
    detail::DomainScope scope(domain_);
    return Wrap(reinterpret_cast<MonoObject*>(detail::NewString(utf8)));
}

// The scope makes this domain current, so the new object belongs to it whatever domain the thread
// was in before.
ObjectRef AppDomain::BoxValue(const Value& value) {
    RequireLive();
    detail::DomainScope scope(domain_);
    return Wrap(detail::BoxForObject(domain_, value));
}

Instance AppDomain::Instantiate(std::string_view typeName, const std::vector<Value>& args) {
    RequireLive();
    // Asks the type table first, because FindClass would also find core library types, which are
    // not created by name here.
    if (FindType(typeName) == nullptr)
        throw TypeNotFoundError("type '" + std::string(typeName) + "' is not loaded in this domain");
    detail::DomainScope scope(domain_);
    MonoClass* klass = FindClass(typeName);
    if (klass == nullptr) throw TypeError("type '" + std::string(typeName) + "' cannot be loaded");
    const uint32_t flags = mono_class_get_flags(klass);
    // Static classes are refused here too, as they are marked abstract in metadata.
    if (flags & (MONO_TYPE_ATTR_INTERFACE | MONO_TYPE_ATTR_ABSTRACT))
        throw TypeError("type '" + std::string(typeName) +
                        "' is abstract or an interface and cannot be instantiated");
    if (mono_class_is_delegate(klass) || mono_class_is_enum(klass))
        throw TypeError("type '" + std::string(typeName) + "' cannot be instantiated by name");
    MonoMethod* ctor = mono_class_get_method_from_name(klass, ".ctor", static_cast<int>(args.size()));
    const bool valueType = mono_class_is_valuetype(klass);
    // A struct need not declare a parameterless constructor; without arguments it is then left
    // with its fields zeroed.
    if (ctor == nullptr && !(valueType && args.empty()))
        throw NotFoundError("type '" + std::string(typeName) + "' has no constructor with " +
                            std::to_string(args.size()) + " parameters");
    // Allocates zeroed memory and runs no constructor; that is the job of Call below.
    MonoObject* object = mono_object_new(domain_, klass);
    if (object == nullptr) throw std::runtime_error("cannot allocate '" + std::string(typeName) + "'");
    Instance instance(handles_, object);  // rooted before any managed code runs on it
    if (ctor != nullptr && !(args.empty() && ConstructorIsEmpty(ctor))) Call(ctor, object, args);
    return instance;
}

const IMethod* AppDomain::GetMethod(std::string_view typeName, std::string_view methodName,
                                    int parameterCount) {
    RequireLive();
    // Limits this overload to loaded types. Methods of a core library class are reached through
    // the overload that takes a MonoClass.
    if (FindType(typeName) == nullptr) return nullptr;
    MonoClass* klass = FindClass(typeName);
    if (klass == nullptr) return nullptr;
    return GetMethod(klass, methodName, parameterCount);
}

const IMethod* AppDomain::GetMethod(MonoClass* klass, std::string_view methodName, int parameterCount) {
    RequireLive();
    // Mono reads a count of -1 as "any number of parameters", so negative counts are refused to
    // keep the key exact.
    if (klass == nullptr || parameterCount < 0) return nullptr;
    MethodKey key{klass, std::string(methodName), parameterCount};
    auto it = methods_.find(key);
    if (it != methods_.end()) return it->second.get();
    detail::DomainScope scope(domain_);
    std::unique_ptr<IMethod> found;
    // Name and count are the whole key: of Hit(int) and Hit(string) in one class, the first that
    // Mono reports is used for both.
    if (MonoMethod* m = FindMethodInHierarchy(klass, key.name.c_str(), parameterCount)) {
        found = std::make_unique<IMethod>(m, ClassFullName(mono_method_get_class(m)), key.name,
                                          parameterCount, IsStatic(m));
    }
    // Taken before found is moved into the cache. It is null when nothing matched, and that null
    // is stored as well.
    const IMethod* result = found.get();
    methods_.emplace(std::move(key), std::move(found));
    return result;
}

std::optional<Value> AppDomain::Invoke(std::string_view typeName, std::string_view methodName,
                                       ObjectView instance, const std::vector<Value>& args) {
    const IMethod* method = GetMethod(typeName, methodName, static_cast<int>(args.size()));
    if (method == nullptr) return std::nullopt;
    // An instance method without an instance counts as not found here, while the overload below
    // throws for it.
    if (!method->IsStatic() && instance.Get() == nullptr) return std::nullopt;
    return Invoke(*method, instance, args);
}

Value AppDomain::Invoke(const IMethod& method, ObjectView instance, const std::vector<Value>& args) {
    RequireLive();
    detail::DomainScope scope(domain_);
    MonoMethod* target = method.Raw();
    MonoObject* self = nullptr;
    if (!method.IsStatic()) {
        self = instance.Get();
        if (self == nullptr)
            throw TypeError(detail::MethodDisplayName(target) +
                            " is an instance method and needs an instance");
        MonoClass* declaring = mono_method_get_class(target);
        // Running a method on an object of another class would read its fields at the wrong
        // offsets, so the type is checked before the call.
        if (mono_object_isinst(self, declaring) == nullptr)
            throw TypeError("object of type " + ClassFullName(mono_object_get_class(self)) + " is not a " +
                            ClassFullName(declaring));
        // Runs the override of the object's class (a call through the base method would run the base body).
        if (MonoMethod* virt = mono_object_get_virtual_method(self, target)) target = virt;
    }
    MonoObject* result = Call(target, self, args);
    // The signature tells a void method from one that returned null. Void ends in Nil without a
    // conversion.
    MonoType* ret = mono_signature_get_return_type(mono_method_signature(target));
    if (mono_type_get_type(ret) == MONO_TYPE_VOID) return Nil;
    return ToValue(result);
}

void AppDomain::RegisterCrossBindingAdaptor(std::unique_ptr<CrossBindingAdaptor> adaptor) {
    RequireLive();
    if (adaptor) adaptors_.push_back(std::move(adaptor));
}

// Adaptors are tried in the order they were registered, and the first match wins. nativeType must
// equal the adaptor's type exactly; a base class of it does not match.
CrossBindingAdaptor* AppDomain::FindAdaptor(MonoClass* klass, const std::type_info* nativeType) {
    if (klass == nullptr || domain_ == nullptr) return nullptr;
    detail::DomainScope scope(domain_);
    for (const auto& adaptor : adaptors_) {
        if (nativeType != nullptr && adaptor->AdaptorType() != *nativeType) continue;
        if (adaptor->Covers(*this, klass)) return adaptor.get();
    }
    return nullptr;
}

bool CrossBindingAdaptor::Covers(AppDomain& domain, MonoClass* klass) {
    std::vector<std::string> names = BaseCLRTypes();
    const std::string base = BaseCLRType();
    // Puts the single base type ahead of the list, so it is tested first.
    if (!base.empty()) names.insert(names.begin(), base);
    for (const std::string& name : names) {
        MonoClass* covered = domain.FindClass(name);
        // The last argument includes interfaces, so a covered name may be an interface the class
        // implements. Names that are not loaded yet are skipped, and can match once their assembly
        // is in.
        if (covered != nullptr && (klass == covered || mono_class_is_subclass_of(klass, covered, true)))
            return true;
    }
    return false;
}

void AppDomain::AddDisposeHook(std::function<void()> hook) {
    RequireLive();
    if (hook) disposeHooks_.push_back(std::move(hook));
}

// With required false, a managed type that is not loaded yet is no error: checked stays false and
// the test is repeated at first use.
void AppDomain::CheckBinder(Binder& binder, bool required) {
    if (binder.checked) return;
    MonoClass* klass = FindClass(binder.managedName);
    if (klass == nullptr) {
        if (required)
            throw NotFoundError("value type '" + binder.managedName + "' is not loaded in this domain");
        return;
    }
    if (!mono_class_is_valuetype(klass)) throw TypeError("'" + binder.managedName + "' is not a value type");
    uint32_t align = 0;
    // The size of the bare data without an object header. Only sizes are compared, not field order
    // or types: three floats (12 bytes) against four (16 bytes) fail.
    const int32_t size = mono_class_value_size(klass, &align);
    if (size < 0 || static_cast<size_t>(size) != binder.size)
        throw TypeError("value type '" + binder.managedName + "' has " + std::to_string(size) +
                        " bytes, its native binding " + std::to_string(binder.size));
    binder.checked = true;
}

MonoClass* AppDomain::BinderClass(std::type_index type) {
    RequireLive();
    auto it = binders_.find(type);
    if (it == binders_.end()) throw TypeError(std::string("no value-type binder for ") + type.name());
    CheckBinder(it->second, true);
    return FindClass(it->second.managedName);
}

// data must hold a full value of klass, which the size check in BinderClass ensures. Mono copies
// it into the new box, so the const_cast lets nothing be written to it.
ObjectRef AppDomain::BoxRaw(MonoClass* klass, const void* data) {
    detail::DomainScope scope(domain_);
    return Wrap(mono_value_box(domain_, klass, const_cast<void*>(data)));
}

void AppDomain::UnboxRaw(MonoClass* klass, const Value& value, void* out, size_t size) {
    const auto* object = std::get_if<ObjectRef>(&value);
    // Demands the exact class and refuses null. Since the binder's size check has passed for that
    // class, the memcpy below stays inside the box.
    if (object == nullptr || object->Get() == nullptr || object->Class() != klass)
        throw TypeError("expected a boxed " + ClassFullName(klass) + ", got " + Describe(value));
    std::memcpy(out, mono_object_unbox(object->Get()), size);
}

size_t AppDomain::HandleCount() const {
    if (!handles_) return 0;
    std::lock_guard lock(handles_->mutex);
    return handles_->handles.size();
}

void AppDomain::RunDisposeHooks() {
    // Hooks release what native code holds for this domain (listeners, sockets) while it is still alive.
    std::vector<std::function<void()>> hooks = std::move(disposeHooks_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. Running from the
    // local list keeps the iterators valid if a hook adds another.
    disposeHooks_.clear();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception& e) {
            eng::Log::Error(std::string("hotfix: a dispose hook failed: ") + e.what());
        }
    }
}

void AppDomain::Dispose() {
    if (domain_ == nullptr || closing_) return;
    // Comes before closing_ is set, so a call from a wrong thread throws and changes nothing.
    detail::RequireCallableThread();
    // Set before the hooks run, so a hook that calls Dispose again returns at once.
    closing_ = true;
    RunDisposeHooks();
    if (detail::DomainActiveOnThisThread(domain_)) {
        eng::Log::Warning("hotfix: domain kor-game-" + std::to_string(serial_) +
                          " was disposed while its own code runs; it is unloaded once that code returns");
        // The hooks have already run by now; the caches, handles and the domain itself stay until
        // its frames have returned.
        detail::DeferUntilDomainLeft(domain_, [this] { FinishDispose(); });
        return;
    }
    FinishDispose();
}

// Drops what points into the domain before the domain itself goes. assemblies_ is kept, so the
// list of what was loaded can still be read afterwards.
void AppDomain::FinishDispose() {
    adaptors_.clear();
    delegates_.Clear();
    methods_.clear();
    classCache_.clear();
    types_.clear();
    binders_.clear();
    handles_->ReleaseAll();
    {
        std::lock_guard lock(gRegistryMutex);
        // Erased before the unload, because a new domain could later receive the same address and
        // its entry must not be mistaken for this one.
        gRegistry.erase(domain_);
    }
    // Remembered so the thread returns to the domain it was in. The root domain stays current if
    // the thread was in this one.
    MonoDomain* previous = mono_domain_get();
    MonoDomain* root = Runtime::RootDomain();
    // The thread must not have the domain current while it is unloaded, so the root domain takes
    // its place first.
    mono_domain_set(root, false);
    mono_domain_unload(domain_);
    if (previous != nullptr && previous != domain_ && previous != root) mono_domain_set(previous, false);
    // Both fields must be reset before self goes out of scope: that may run the destructor, whose
    // Dispose then sees a null domain_ and returns instead of unloading twice.
    domain_ = nullptr;
    closing_ = false;
    // Last: a domain handed to Release was waiting for this unload and ends here.
    std::unique_ptr<AppDomain> self = std::move(self_);
}

}  // namespace hotfix
