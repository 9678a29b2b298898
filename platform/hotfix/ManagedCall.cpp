/*
 * Runs managed methods and allocates managed objects on behalf of a handle table. Both functions
 * check the thread first, then that the table still has a domain, and only then enter that domain.
 */
#include "platform/hotfix/ManagedCall.h"

#include <mono/metadata/object.h>

#include <stdexcept>

#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Runtime.h"
#include "platform/hotfix/Value.h"

namespace hotfix::detail {

MonoObject* InvokeManaged(MonoMethod* method, void* self, void** argv,
                          const std::shared_ptr<HandleTable>& table) {
    RequireCallableThread();
    if (!table || table->domain == nullptr)
        throw std::logic_error("managed call into a disposed hotfix domain");
    DomainScope scope(table->domain);
    // Without an exception slot the runtime ends the process on a managed exception.
    MonoObject* error = nullptr;
    MonoObject* result = mono_runtime_invoke(method, self, argv, &error);
    // The exception is turned into a C++ throw while the domain scope is still open, and a result
    // left by a failed call is not returned.
    if (error != nullptr) ThrowManagedException(error, table);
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
