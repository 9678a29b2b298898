/*
 * Wraps managed objects so that native code can step them, enumerate them or catch them through
 * C++ types. Each adaptor's factory moves the object's handle into a new wrapper. The state
 * machine and enumerable wrappers resolve the interface method again on each call and run it
 * through InvokeManaged, while the exception wrapper reads its texts once, when it is built.
 */
#include "platform/hotfix/LibraryAdaptors.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/ManagedCall.h"
#include "platform/hotfix/Runtime.h"

namespace hotfix {
namespace {

// Calls an interface method of the corlib interface virtually on the object.
MonoObject* CallInterface(const ObjectRef& target, const char* ns, const char* iface, const char* method,
                          int argc, void** args) {
    MonoObject* object = target.Get();
    if (object == nullptr) throw std::runtime_error("managed object used after its domain was disposed");
    detail::RequireCallableThread();
    detail::DomainScope scope(target.Domain());
    MonoClass* klass = mono_class_from_name(mono_get_corlib(), ns, iface);
    // The method is looked up on the interface and then resolved for the object's class, so an
    // explicit interface implementation is found too; a search of the class by plain name would
    // miss it.
    MonoMethod* declared = klass != nullptr ? mono_class_get_method_from_name(klass, method, argc) : nullptr;
    MonoMethod* impl = declared != nullptr ? mono_object_get_virtual_method(object, declared) : nullptr;
    if (impl == nullptr) throw TypeError(target.TypeName() + " does not implement " + ns + "." + iface);
    return detail::InvokeManaged(impl, object, args, target.Table());
}

// Needs the object's domain to be current, which the caller arranges. A missing property, a null
// value or a getter that throws all give an empty string, so describing an exception does not
// raise another one.
std::string ReadText(MonoObject* object, const char* property) {
    MonoProperty* p = mono_class_get_property_from_name(mono_object_get_class(object), property);
    if (p == nullptr) return {};
    MonoObject* error = nullptr;
    MonoObject* value = mono_property_get_value(p, object, nullptr, &error);
    if (error != nullptr || value == nullptr) return {};
    return detail::ToUtf8(reinterpret_cast<MonoString*>(value));
}

class AsyncStateMachine final : public IAsyncStateMachine, public AdaptorObject {
  public:
    using AdaptorObject::AdaptorObject;
    void MoveNext() override {
        CallInterface(ILInstance(), "System.Runtime.CompilerServices", "IAsyncStateMachine", "MoveNext", 0,
                      nullptr);
    }
    void SetStateMachine(const ObjectRef& stateMachine) override {
        // For a reference type the argument slot holds the object pointer itself, not a pointer to
        // it.
        void* args[] = {stateMachine.Get()};
        CallInterface(ILInstance(), "System.Runtime.CompilerServices", "IAsyncStateMachine",
                      "SetStateMachine", 1, args);
    }
};

class Enumerable final : public IEnumerable, public AdaptorObject {
  public:
    using AdaptorObject::AdaptorObject;
    std::shared_ptr<eng::IEnumerator> GetEnumerator() override {
        MonoObject* e =
            CallInterface(ILInstance(), "System.Collections", "IEnumerable", "GetEnumerator", 0, nullptr);
        if (e == nullptr) return nullptr;
        // The wrapper lives on the heap, which the collector does not scan, so the enumerator goes
        // into a handle of the same table.
        return std::make_shared<ManagedEnumerator>(ObjectRef(ILInstance().Table(), e));
    }
};

}  // namespace

// The texts are copied here, so what() and the getters need no managed call and still work after
// the domain is disposed. If it is disposed already, only what_ is set and the other texts stay
// empty.
ExceptionObject::ExceptionObject(ObjectRef thrown) : AdaptorObject(std::move(thrown)) {
    MonoObject* object = ILInstance().Get();
    if (object == nullptr) {
        what_ = "managed exception (domain disposed)";
        return;
    }
    detail::DomainScope scope(ILInstance().Domain());
    typeName_ = ClassFullName(mono_object_get_class(object));
    message_ = ReadText(object, "Message");
    stackTrace_ = ReadText(object, "StackTrace");
    // Type Game.LoadError with message "no file" gives "Game.LoadError: no file"; an unreadable
    // message leaves "Game.LoadError: ".
    what_ = typeName_ + ": " + message_;
}

std::unique_ptr<AdaptorObject> AsyncStateMachineAdaptor::CreateCLRInstance(AppDomain&, ObjectRef instance) {
    return std::make_unique<AsyncStateMachine>(std::move(instance));
}

std::unique_ptr<AdaptorObject> EnumerableAdaptor::CreateCLRInstance(AppDomain&, ObjectRef instance) {
    return std::make_unique<Enumerable>(std::move(instance));
}

std::unique_ptr<AdaptorObject> ExceptionAdaptor::CreateCLRInstance(AppDomain&, ObjectRef instance) {
    return std::make_unique<ExceptionObject>(std::move(instance));
}

}  // namespace hotfix
