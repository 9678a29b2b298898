// Classes compiled into the program that hot-fix-style code finds by full name: the native mode of
// HotFixFunctionHelper and the adapters' native server classes ("Server.{0}") use it.
//
//   NativeTypeRegistry::Register<Player>("HotFixCodePP.Player")
//       .Constructor<>()
//       .Constructor<std::string, int32_t>()
//       .Method("Hit", &Player::Hit)                 // public method: called on an instance
//       .StaticMethod("Count", &Player::Count);      // no instance
//   NativeInstance p = NativeTypeRegistry::Find("HotFixCodePP.Player")->Construct({std::string("ann"),
//   int64_t{3}});
//
// Arguments and results travel as HotFixValue, the value kinds both modes share: nil, bool, integer, floating
// point, text, an engine object, a managed object, a native instance. A parameter of a registered class (T*
// or std::shared_ptr<T>) takes a native instance of that class; eng::GameObject* (any engine object type)
// takes an engine object; HotFixValue takes anything.
//
// Failures: a class that is not registered is std::invalid_argument at the caller's look-up; a constructor or
// method called with a number of arguments it does not take, or an argument of the wrong kind, is
// std::invalid_argument; a name with several overloads is AmbiguousMatchError when looked up by name alone.
// Registration and look-up are main-thread operations; the registry lives for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/engine/Object.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Value.h"

class NativeClass;

// An object of a registered class, shared; empty when default-made.
class NativeInstance {
  public:
    NativeInstance() = default;
    NativeInstance(std::shared_ptr<void> object, const NativeClass* klass)
        : object_(std::move(object)), class_(klass) {}

    explicit operator bool() const { return object_ != nullptr; }
    const NativeClass* Class() const { return class_; }
    const std::string& TypeName() const;
    void* Raw() const { return object_.get(); }
    const std::shared_ptr<void>& Shared() const { return object_; }
    // The object as T, or nullptr when it is not of exactly that registered type.
    template <class T>
    T* As() const;
    template <class T>
    std::shared_ptr<T> SharedAs() const {
        return As<T>() != nullptr ? std::static_pointer_cast<T>(object_) : nullptr;
    }
    friend bool operator==(const NativeInstance& a, const NativeInstance& b) {
        return a.object_ == b.object_;
    }

  private:
    std::shared_ptr<void> object_;
    const NativeClass* class_ = nullptr;
};

using HotFixValue = std::variant<std::monostate, bool, int64_t, double, std::string, eng::Handle<eng::Object>,
                                 hotfix::ObjectRef, NativeInstance>;
using HotFixArgs = std::vector<HotFixValue>;

// "nil", "bool", "int", "double", "text", "engine object", "managed object", "native <name>".
std::string DescribeHotFixValue(const HotFixValue& value);

// Raised into managed callers as System.Reflection.AmbiguousMatchException.
using AmbiguousMatchError = hotfix::AmbiguousMatchError;

class NativeClass {
  public:
    using ConstructorFn = std::function<std::shared_ptr<void>(const HotFixArgs&)>;
    using MethodFn = std::function<HotFixValue(void* self, const HotFixArgs&)>;

    struct Method {
        std::string name;
        size_t arity;
        bool isStatic;
        MethodFn call;
    };

    NativeClass(std::string fullName, std::type_index type) : fullName_(std::move(fullName)), type_(type) {}

    const std::string& FullName() const { return fullName_; }
    std::type_index Type() const { return type_; }

    // New instance with the constructor of args.size() parameters.
    NativeInstance Construct(const HotFixArgs& args) const;
    bool HasConstructor(size_t arity) const { return constructors_.count(arity) != 0; }

    // Every public method of that name (overloads in registration order); empty when none.
    std::vector<const Method*> FindMethods(std::string_view name) const;
    // The only method of that name: nullptr when none, AmbiguousMatchError when overloaded.
    const Method* FindMethod(std::string_view name) const;
    // Calls a method: on instance (which must be of this class) unless it is static.
    HotFixValue Invoke(const Method& method, const NativeInstance& instance, const HotFixArgs& args) const;

    void AddConstructor(size_t arity, ConstructorFn fn) { constructors_[arity] = std::move(fn); }
    void AddMethod(Method method) { methods_.push_back(std::move(method)); }

  private:
    std::string fullName_;
    std::type_index type_;
    std::map<size_t, ConstructorFn> constructors_;
    std::vector<Method> methods_;
};

template <class T>
T* NativeInstance::As() const {
    if (object_ == nullptr || class_ == nullptr || class_->Type() != std::type_index(typeid(T)))
        return nullptr;
    return static_cast<T*>(object_.get());
}

namespace nativereg {

[[noreturn]] void Misfit(const HotFixValue& value, const char* expected, size_t index);

template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {
    using element = U;
};

// HotFixValue -> a parameter of type T.
template <class T>
T FromValue(const HotFixValue& v, size_t index) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, HotFixValue>) {
        return v;
    } else if constexpr (std::is_same_v<U, bool>) {
        if (auto* b = std::get_if<bool>(&v)) return *b;
        Misfit(v, "bool", index);
    } else if constexpr (std::is_integral_v<U>) {
        if (auto* i = std::get_if<int64_t>(&v)) return static_cast<U>(*i);
        Misfit(v, "integer", index);
    } else if constexpr (std::is_floating_point_v<U>) {
        if (auto* d = std::get_if<double>(&v)) return static_cast<U>(*d);
        if (auto* i = std::get_if<int64_t>(&v)) return static_cast<U>(*i);
        Misfit(v, "number", index);
    } else if constexpr (std::is_same_v<U, std::string>) {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        Misfit(v, "text", index);
    } else if constexpr (std::is_same_v<U, hotfix::ObjectRef>) {
        if (std::holds_alternative<std::monostate>(v)) return {};
        if (auto* o = std::get_if<hotfix::ObjectRef>(&v)) return *o;
        Misfit(v, "managed object", index);
    } else if constexpr (std::is_same_v<U, NativeInstance>) {
        if (std::holds_alternative<std::monostate>(v)) return {};
        if (auto* n = std::get_if<NativeInstance>(&v)) return *n;
        Misfit(v, "native instance", index);
    } else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<eng::Object, std::remove_pointer_t<U>>) {
        if (std::holds_alternative<std::monostate>(v)) return nullptr;
        if (auto* h = std::get_if<eng::Handle<eng::Object>>(&v)) {
            if (h->Get() == nullptr) return nullptr;
            if (auto* typed = dynamic_cast<U>(h->Get())) return typed;
        }
        Misfit(v, "engine object", index);
    } else if constexpr (std::is_pointer_v<U>) {
        if (std::holds_alternative<std::monostate>(v)) return nullptr;
        if (auto* n = std::get_if<NativeInstance>(&v))
            if (auto* typed = n->As<std::remove_cv_t<std::remove_pointer_t<U>>>()) return typed;
        Misfit(v, "native instance", index);
    } else if constexpr (IsSharedPtr<U>::value) {
        if (std::holds_alternative<std::monostate>(v)) return nullptr;
        if (auto* n = std::get_if<NativeInstance>(&v))
            if (auto typed = n->SharedAs<typename IsSharedPtr<U>::element>()) return typed;
        Misfit(v, "native instance", index);
    } else {
        static_assert(sizeof(U) == 0, "unsupported parameter type for a native hot-fix class");
    }
}

const NativeClass* FindClassOf(std::type_index type);

// A result -> HotFixValue.
template <class R>
HotFixValue ToValue(R&& r) {
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<U, HotFixValue> || std::is_same_v<U, hotfix::ObjectRef> ||
                  std::is_same_v<U, NativeInstance>) {
        return std::forward<R>(r);
    } else if constexpr (std::is_same_v<U, bool>) {
        return r;
    } else if constexpr (std::is_integral_v<U>) {
        return static_cast<int64_t>(r);
    } else if constexpr (std::is_floating_point_v<U>) {
        return static_cast<double>(r);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, const char*>) {
        return std::string(r);
    } else if constexpr (std::is_pointer_v<U> && std::is_base_of_v<eng::Object, std::remove_pointer_t<U>>) {
        if (r == nullptr) return std::monostate{};
        return eng::Handle<eng::Object>(static_cast<eng::Object*>(r));
    } else if constexpr (IsSharedPtr<U>::value) {
        using E = typename IsSharedPtr<U>::element;
        if (r == nullptr) return std::monostate{};
        const NativeClass* klass = FindClassOf(std::type_index(typeid(E)));
        if (klass == nullptr) throw std::invalid_argument("a result of an unregistered native class");
        return NativeInstance(std::static_pointer_cast<void>(std::shared_ptr<E>(r)), klass);
    } else {
        static_assert(sizeof(U) == 0, "unsupported result type for a native hot-fix class");
    }
}

void CheckArity(const char* what, const std::string& name, size_t expected, size_t got);

template <class F, class... A, size_t... I>
HotFixValue Apply(const F& f, const HotFixArgs& args, std::type_identity<void(A...)>,
                  std::index_sequence<I...>) {
    using R = std::invoke_result_t<F, A...>;
    if constexpr (std::is_void_v<R>) {
        f(FromValue<A>(args[I], I)...);
        return std::monostate{};
    } else {
        return ToValue(f(FromValue<A>(args[I], I)...));
    }
}

}  // namespace nativereg

class NativeTypeRegistry {
  public:
    template <class T>
    class Builder {
      public:
        explicit Builder(NativeClass& klass) : class_(klass) {}

        template <class... A>
        Builder& Constructor() {
            const std::string name = class_.FullName();
            class_.AddConstructor(sizeof...(A), [name](const HotFixArgs& args) -> std::shared_ptr<void> {
                nativereg::CheckArity("constructor of", name, sizeof...(A), args.size());
                return [&]<size_t... I>(std::index_sequence<I...>) {
                    return std::static_pointer_cast<void>(
                        std::make_shared<T>(nativereg::FromValue<A>(args[I], I)...));
                }
                (std::index_sequence_for<A...>{});
            });
            return *this;
        }

        template <class R, class C, class... A>
        requires std::is_base_of_v<C, T> Builder& Method(std::string name, R (C::*method)(A...)) {
            return AddMember<R, A...>(std::move(name), [method](void* self, auto&&... a) -> R {
                return (static_cast<T*>(self)->*method)(std::forward<decltype(a)>(a)...);
            });
        }
        template <class R, class C, class... A>
        requires std::is_base_of_v<C, T> Builder& Method(std::string name, R (C::*method)(A...) const) {
            return AddMember<R, A...>(std::move(name), [method](void* self, auto&&... a) -> R {
                return (static_cast<const T*>(self)->*method)(std::forward<decltype(a)>(a)...);
            });
        }
        template <class R, class... A>
        Builder& StaticMethod(std::string name, R (*fn)(A...)) {
            const std::string full = class_.FullName() + "." + name;
            class_.AddMethod({name, sizeof...(A), true, [fn, full](void*, const HotFixArgs& args) {
                                  nativereg::CheckArity("method", full, sizeof...(A), args.size());
                                  return nativereg::Apply(fn, args, std::type_identity<void(A...)>{},
                                                          std::index_sequence_for<A...>{});
                              }});
            return *this;
        }

      private:
        template <class R, class... A, class F>
        Builder& AddMember(std::string name, F call) {
            const std::string full = class_.FullName() + "." + name;
            class_.AddMethod({name, sizeof...(A), false, [call, full](void* self, const HotFixArgs& args) {
                                  nativereg::CheckArity("method", full, sizeof...(A), args.size());
                                  auto bound = [&](A... a) -> R { return call(self, std::forward<A>(a)...); };
                                  return nativereg::Apply(bound, args, std::type_identity<void(A...)>{},
                                                          std::index_sequence_for<A...>{});
                              }});
            return *this;
        }

        NativeClass& class_;
    };

    // Registers (or replaces) the class under its full name.
    template <class T>
    static Builder<T> Register(std::string fullName) {
        return Builder<T>(Add(std::move(fullName), std::type_index(typeid(T))));
    }
    // The class of that full name, or nullptr.
    static const NativeClass* Find(std::string_view fullName);
    static bool Unregister(std::string_view fullName);

  private:
    static NativeClass& Add(std::string fullName, std::type_index type);
};
