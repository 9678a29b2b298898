// Managed object references and the value type that crosses between native and managed code.
//
// A managed object is only safe to keep beyond one call while a GC handle roots it: the collector moves
// objects and scans native memory only on the stack. `Instance` owns one strong handle; `ObjectRef` shares
// one. Every handle is recorded in its domain's handle table, so that disposing the domain frees all of them
// before the unload; a reference that outlives its domain then reads as null and its destructor does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

typedef struct _MonoObject MonoObject;
typedef struct _MonoClass MonoClass;
typedef struct _MonoDomain MonoDomain;
typedef struct _MonoMethod MonoMethod;

namespace hotfix {
namespace detail {

struct HandleTable {
    explicit HandleTable(MonoDomain* d) : domain(d) {}
    ~HandleTable();
    uint32_t Take(MonoObject* object);
    void Release(uint32_t handle);
    void ReleaseAll();

    MonoDomain* domain;
    std::mutex mutex;
    bool alive = true;
    std::unordered_set<uint32_t> handles;
};

}  // namespace detail

// "Namespace.Name" ("Namespace.Outer/Inner" for nested types).
std::string ClassFullName(MonoClass* klass);

// True when running ctor can have no effect, so a new instance needs no call of it: the parameterless
// constructor of a class that derives straight from System.Object and has no static constructor, whose body
// only calls Object's constructor (what the compiler writes for a class without field initialisers). Call
// with the class's domain current.
//
// Skipping such a call is more than speed: the runtime builds the invoke wrapper of a parameterless instance
// method in the core library's memory, which is never freed, but looks it up in a cache of the method's own
// assembly, which an unloaded domain takes with it; every domain that constructed an object by name so left
// its wrapper behind.
bool ConstructorIsEmpty(MonoMethod* ctor);

// Owns one strong GC handle to a managed object.
class Instance {
  public:
    Instance() = default;
    Instance(std::shared_ptr<detail::HandleTable> table, MonoObject* object);
    ~Instance() { Reset(); }
    Instance(Instance&& other) noexcept;
    Instance& operator=(Instance&& other) noexcept;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The object, or nullptr when empty or when its domain has been disposed.
    MonoObject* Get() const;
    explicit operator bool() const { return Get() != nullptr; }
    MonoClass* Class() const;
    std::string TypeName() const;
    MonoDomain* Domain() const { return table_ ? table_->domain : nullptr; }
    const std::shared_ptr<detail::HandleTable>& Table() const { return table_; }
    void Reset();

  private:
    std::shared_ptr<detail::HandleTable> table_;
    uint32_t handle_ = 0;
};

// Shared reference to a managed object; copies share one handle. Equality is object identity.
class ObjectRef {
  public:
    ObjectRef() = default;
    explicit ObjectRef(Instance&& instance);
    ObjectRef(std::shared_ptr<detail::HandleTable> table, MonoObject* object);

    MonoObject* Get() const { return instance_ ? instance_->Get() : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    MonoClass* Class() const { return instance_ ? instance_->Class() : nullptr; }
    std::string TypeName() const { return instance_ ? instance_->TypeName() : std::string(); }
    MonoDomain* Domain() const { return instance_ ? instance_->Domain() : nullptr; }
    const std::shared_ptr<detail::HandleTable>& Table() const;

    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.Get() == b.Get(); }

  private:
    std::shared_ptr<const Instance> instance_;
};

// Arguments and results of calls into managed code: nil, bool, integer, floating point, text, or a managed
// object. Boxed primitives and strings coming back from managed code arrive as the primitive cases; value
// types (structs) arrive as an object holding the boxed struct (see AppDomain::Box / Unbox).
using Value = std::variant<std::monostate, bool, int64_t, double, std::string, ObjectRef>;

inline constexpr std::monostate Nil{};

inline bool IsNil(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}
// Short description for error messages: "nil", "bool true", "int 3", "text \"a\"", "object Ns.T".
std::string Describe(const Value& v);

}  // namespace hotfix
