// Managed delegates seen from native code.
//
// A domain only converts managed delegates of the shapes registered with its DelegateManager:
//   domain.DelegateManager().RegisterMethodDelegate<bool, std::string>();      // Action<bool, string>
//   domain.DelegateManager().RegisterFunctionDelegate<bool>();                 // Func<bool>
//   auto fn = domain.DelegateManager().ToFunction<void(bool, std::string)>(del);
//   fn(true, "ok");   // runs the managed delegate with the domain current
// The std::function keeps the delegate alive through a GC handle of its domain. Calling it after the domain
// is disposed throws; a managed exception inside the delegate arrives as ManagedException. Converting a
// delegate of an unregistered shape throws UnregisteredDelegateShape naming the shape.
//
// Converters turn a managed delegate into some other native callback type:
//   domain.DelegateManager().RegisterDelegateConvertor<eng::Callback>(
//       [](const ManagedDelegate& d) { return eng::Callback(d.As<void()>()); });
//   eng::Callback cb = domain.DelegateManager().ConvertDelegate<eng::Callback>(del);
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/hotfix/ManagedCall.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/ManagedRef.h"
#include "platform/hotfix/Marshal.h"
#include "platform/hotfix/Runtime.h"
#include "platform/hotfix/Value.h"

namespace hotfix {

class UnregisteredDelegateShape : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <class... Args>
std::string JoinNames() {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + Marshal<Args>::Name()), ...);
    return out;
}

template <class R, class... Args>
std::string ShapeName() {
    if constexpr (std::is_void_v<R>) {
        if constexpr (sizeof...(Args) == 0)
            return "Action";
        else
            return "Action<" + JoinNames<Args...>() + ">";
    } else {
        if constexpr (sizeof...(Args) == 0)
            return "Func<" + Marshal<R>::Name() + ">";
        else
            return "Func<" + JoinNames<Args...>() + ", " + Marshal<R>::Name() + ">";
    }
}

// Registration key and the parts of a function type.
template <class Sig>
struct SignatureOf;
template <class R, class... Args>
struct SignatureOf<R(Args...)> {
    static std::string Name() { return ShapeName<R, Args...>(); }
};

// Runs a managed delegate with native arguments. The argument slots live on this stack frame, where the
// collector finds (and pins) the objects they point to.
template <class R, class... Args>
R CallDelegate(const ObjectRef& del, const Args&... args) {
    RequireCallableThread();
    MonoObject* target = del.Get();
    if (target == nullptr) throw std::runtime_error("managed delegate called after its domain was disposed");
    DomainScope scope(del.Domain());
    MonoMethod* invoke = mono_get_delegate_invoke(mono_object_get_class(target));
    std::tuple<typename Marshal<Args>::Slot...> slots;
    std::array<void*, sizeof...(Args) + 1> argv{};
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((argv[I] = Marshal<Args>::ToArg(args, std::get<I>(slots))), ...);
    }
    (std::index_sequence_for<Args...>{});
    if constexpr (((std::is_same_v<Args, ObjectRef> || detail::IsTypedRef<Args>::value) || ...)) {
        // A shape's object parameter matches any reference parameter; the objects must fit the actual ones.
        void* iter = nullptr;
        MonoMethodSignature* sig = mono_method_signature(invoke);
        size_t index = 0;
        (
            [&] {
                MonoType* param = mono_signature_get_params(sig, &iter);
                if constexpr (std::is_same_v<Args, ObjectRef> || detail::IsTypedRef<Args>::value)
                    CheckReferenceArgument(static_cast<MonoObject*>(argv[index]), param, index);
                ++index;
            }(),
            ...);
    }
    // Through the delegate's Invoke method rather than the runtime's delegate call, which does not switch the
    // thread into GC-unsafe mode (the interpreter then aborts on its first blocking operation).
    MonoObject* result = InvokeManaged(invoke, target, argv.data(), del.Table());
    if constexpr (!std::is_void_v<R>) return Marshal<R>::FromResult(result, del.Table());
}

// Checks that the managed delegate's Invoke signature matches the native one; throws TypeError otherwise.
template <class R, class... Args>
void CheckDelegateSignature(MonoObject* del) {
    MonoClass* klass = mono_object_get_class(del);
    MonoMethod* invoke = mono_get_delegate_invoke(klass);
    const std::string wanted = ShapeName<R, Args...>();
    if (invoke == nullptr) throw TypeError("object of type " + ClassFullName(klass) + " is not a delegate");
    MonoMethodSignature* sig = mono_method_signature(invoke);
    bool ok = mono_signature_get_param_count(sig) == sizeof...(Args);
    if (ok) {
        void* iter = nullptr;
        std::array<MonoType*, sizeof...(Args) + 1> params{};
        for (size_t i = 0; i < sizeof...(Args); ++i) params[i] = mono_signature_get_params(sig, &iter);
        [[maybe_unused]] size_t i = 0;
        ok = (Marshal<Args>::Accepts(params[i++]) && ...);
        MonoType* ret = mono_signature_get_return_type(sig);
        if constexpr (std::is_void_v<R>)
            ok = ok && mono_type_get_type(ret) == MONO_TYPE_VOID;
        else
            ok = ok && Marshal<R>::Accepts(ret);
    }
    if (!ok) {
        char* desc = mono_type_get_name(mono_class_get_type(klass));
        std::string managed = desc != nullptr ? desc : ClassFullName(klass);
        mono_free(desc);
        throw TypeError("managed delegate " + managed + " does not have the shape " + wanted);
    }
}

}  // namespace detail

// A managed delegate held by a strong GC handle of its domain.
class ManagedDelegate {
  public:
    ManagedDelegate() = default;
    // Throws TypeError when the object is not a delegate.
    explicit ManagedDelegate(ObjectRef object);

    const ObjectRef& Object() const { return object_; }
    explicit operator bool() const { return static_cast<bool>(object_); }
    std::string TypeName() const { return object_.TypeName(); }

    // The delegate as a native function of the given signature; checks the managed signature but not the
    // domain's shape registry (converters use this to view a delegate "as the action of the same
    // parameters").
    template <class Sig>
    std::function<Sig> As() const {
        return AsImpl(static_cast<Sig*>(nullptr));
    }

    // Internal calls receive delegates directly: `void Register(ManagedDelegate cb)`.
    using Wire = MonoObject*;

  private:
    template <class R, class... Args>
    std::function<R(Args...)> AsImpl(R (*)(Args...)) const {
        MonoObject* target = object_.Get();
        if (target == nullptr) throw std::runtime_error("null managed delegate");
        detail::CheckDelegateSignature<R, Args...>(target);
        ObjectRef held = object_;
        return [held](Args... args) -> R { return detail::CallDelegate<R, Args...>(held, args...); };
    }

    ObjectRef object_;
};

template <>
struct Marshal<ManagedDelegate> {
    using Wire = MonoObject*;
    using Slot = MonoObject*;
    static std::string Name() { return "delegate"; }
    // Any delegate type (a delegate parameter of a delegate shape).
    static bool Accepts(MonoType* type) {
        if (!detail::IsReferenceType(type)) return false;
        MonoClass* klass = mono_class_from_mono_type(type);
        return klass != nullptr && mono_class_is_delegate(klass);
    }
    static void* ToArg(const ManagedDelegate& v, Slot& slot) {
        slot = v.Object().Get();
        return slot;
    }
    static ManagedDelegate FromResult(MonoObject* result, const std::shared_ptr<detail::HandleTable>& table) {
        if (result == nullptr) return {};
        return ManagedDelegate(ObjectRef(table, result));
    }
    static ManagedDelegate FromWire(Wire w) {
        if (w == nullptr) return {};
        return ManagedDelegate(ObjectRef(detail::CurrentHandleTable(), w));
    }
    static Wire ToWire(const ManagedDelegate& d) { return d.Object().Get(); }
};

class DelegateManager {
  public:
    // Action shape with the given parameters.
    template <class... Args>
    void RegisterMethodDelegate() {
        shapes_[std::type_index(typeid(void(Args...)))] = detail::ShapeName<void, Args...>();
    }
    // Function shape returning R.
    template <class R, class... Args>
    void RegisterFunctionDelegate() {
        shapes_[std::type_index(typeid(R(Args...)))] = detail::ShapeName<R, Args...>();
    }
    template <class Sig>
    bool HasShape() const {
        return shapes_.count(std::type_index(typeid(Sig))) != 0;
    }
    size_t ShapeCount() const { return shapes_.size(); }

    // The managed delegate as std::function<Sig>. Throws UnregisteredDelegateShape when Sig's shape was not
    // registered, TypeError when the delegate has another signature.
    template <class Sig>
    std::function<Sig> ToFunction(const ManagedDelegate& del) const {
        if (!HasShape<Sig>())
            throw UnregisteredDelegateShape("delegate shape " + detail::SignatureOf<Sig>::Name() +
                                            " is not registered with the domain");
        return del.As<Sig>();
    }
    template <class Sig>
    std::function<Sig> ToFunction(const ObjectRef& del) const {
        return ToFunction<Sig>(ManagedDelegate(del));
    }

    template <class Target>
    void RegisterDelegateConvertor(std::function<Target(const ManagedDelegate&)> convert) {
        converters_[std::type_index(typeid(Target))] =
            std::make_shared<std::function<Target(const ManagedDelegate&)>>(std::move(convert));
    }
    template <class Target>
    bool HasConvertor() const {
        return converters_.count(std::type_index(typeid(Target))) != 0;
    }
    // Throws UnregisteredDelegateShape when no converter to Target was registered.
    template <class Target>
    Target ConvertDelegate(const ManagedDelegate& del) const {
        auto it = converters_.find(std::type_index(typeid(Target)));
        if (it == converters_.end())
            throw UnregisteredDelegateShape(std::string("no delegate converter to ") + typeid(Target).name() +
                                            " is registered with the domain");
        return (*std::static_pointer_cast<std::function<Target(const ManagedDelegate&)>>(it->second))(del);
    }

    void Clear() {
        shapes_.clear();
        converters_.clear();
    }

  private:
    std::map<std::type_index, std::string> shapes_;
    std::map<std::type_index, std::shared_ptr<void>> converters_;
};

}  // namespace hotfix
