// The one path from native code into managed code.
//
//   MonoObject* result = hotfix::detail::InvokeManaged(method, self, argv, table);
//
// Every call into managed code (methods by name, constructors, delegates, adaptor overrides, enumerators,
// interface methods) goes through InvokeManaged. It checks that the calling thread may call the runtime,
// makes the table's domain current inside a GC-unsafe region for the call (a DomainScope, so a dispose
// requested from inside waits for the frame), always passes an exception slot, and turns a managed exception
// into ManagedException, whose exception object is held in the table.
//
// Rooting is the caller's part: `self` and every object in `argv` must be rooted for the whole call, by a GC
// handle (Instance, ObjectRef) or by being a pointer held on the native stack (the collector scans native
// stacks conservatively, heap memory not at all). An object just allocated goes into a handle before any
// managed code runs on it (NewRooted). The result is a raw pointer: it stays valid while it is on the stack;
// whatever keeps it longer wraps it in an ObjectRef of the same table.
#pragma once

#include <memory>

typedef struct _MonoClass MonoClass;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoObject MonoObject;

namespace hotfix {

class ObjectRef;

namespace detail {

struct HandleTable;

// Calls method on self (nullptr for a static method; a struct method takes the unboxed value) with argv (one
// pointer per parameter, see Marshal.h). Throws std::logic_error on a thread that may not call the runtime or
// for a disposed domain, ManagedException when the managed code throws.
MonoObject* InvokeManaged(MonoMethod* method, void* self, void** argv,
                          const std::shared_ptr<HandleTable>& table);

// A new, uninitialised instance of the class in the table's domain, rooted before anything runs on it.
ObjectRef NewRooted(MonoClass* klass, const std::shared_ptr<HandleTable>& table);

}  // namespace detail
}  // namespace hotfix
