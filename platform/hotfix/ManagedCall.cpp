#include "platform/hotfix/ManagedCall.h"

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/engine/Log.h"
#include "platform/hotfix/CallBudget.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Runtime.h"
#include "platform/hotfix/Value.h"

namespace hotfix::detail {

MonoObject* InvokeManaged(MonoMethod* method, void* self, void** argv,
                          const std::shared_ptr<HandleTable>& table) {
    RequireCallableThread();
    if (!table || table->domain == nullptr)
        throw std::logic_error("managed call into a disposed hotfix domain");
    // Outside the GC-unsafe region of the call: its end may wait for the budget's watcher.
    CallBudget::Scope budget;
    DomainScope scope(table->domain);
    // Without an exception slot the runtime ends the process on a managed exception.
    MonoObject* error = nullptr;
    MonoObject* result = mono_runtime_invoke(method, self, argv, &error);
    if (error != nullptr) {
        MonoClass* kind = mono_object_get_class(error);
        if (std::string_view(mono_class_get_namespace(kind)) == "System" &&
            std::string_view(mono_class_get_name(kind)) == "OutOfMemoryException")
            eng::Log::Error("C# game stopped for memory: " +
                            (Runtime::HeapLimit() > 0 ? "the runtime's heap limit of " +
                                                            std::to_string(Runtime::HeapLimit() >> 20) +
                                                            " MB (all C# games together) was reached"
                                                      : std::string("the process ran out of memory")) +
                            "; the call ended with System.OutOfMemoryException");
        ThrowManagedException(error, table);
    }
    return result;
}

ObjectRef NewRooted(MonoClass* klass, const std::shared_ptr<HandleTable>& table) {
    RequireCallableThread();
    if (!table || table->domain == nullptr) throw std::logic_error("hotfix domain is disposed");
    DomainScope scope(table->domain);
    MonoObject* object = mono_object_new(table->domain, klass);
    if (object == nullptr) throw std::runtime_error("cannot allocate a managed " + ClassFullName(klass));
    // Until this point only the native stack keeps the object alive. The caller can run a
    // constructor on it once it has the handle.
    return ObjectRef(table, object);
}

}  // namespace hotfix::detail
