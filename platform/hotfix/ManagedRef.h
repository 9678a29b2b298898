// Managed references of one named managed class, for delegate shapes and internal calls whose parameters are
// specific managed types (an engine stand-in such as KorEngine.Collider, a hot-fix class instance).
//
//   struct ColliderTag { static constexpr const char* kManagedName = "KorEngine.Collider"; };
//   using ColliderRef = hotfix::ManagedRef<ColliderTag>;
//   domain.DelegateManager().RegisterMethodDelegate<ColliderRef>();   // Action<KorEngine.Collider>
//
// A delegate parameter matches when its class is the named class or derives from it; the object passed must
// be an instance of the parameter's class (checked at each call).
#pragma once

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/object.h>

#include <string>
#include <type_traits>

#include "platform/hotfix/Marshal.h"
#include "platform/hotfix/Value.h"

namespace hotfix {

template <class Tag>
struct ManagedRef {
    ObjectRef object;
    ManagedRef() = default;
    explicit ManagedRef(ObjectRef o) : object(std::move(o)) {}
    MonoObject* Get() const { return object.Get(); }
    explicit operator bool() const { return static_cast<bool>(object); }
};

// An instance of a class of a loaded (hot-fix) assembly: any class that does not come from the core library.
struct ILInstanceTag {
    static constexpr const char* kManagedName = "";
};
using ILInstanceRef = ManagedRef<ILInstanceTag>;

namespace detail {

template <class T>
struct IsTypedRef : std::false_type {};
template <class Tag>
struct IsTypedRef<ManagedRef<Tag>> : std::true_type {};

// Whether a parameter of that type takes an instance of the named class.
bool AcceptsNamedClass(MonoType* type, const char* fullName);
// Whether a parameter of that type is a class of a loaded assembly (not of the core library).
bool AcceptsLoadedClass(MonoType* type);

}  // namespace detail

template <class Tag>
struct Marshal<ManagedRef<Tag>> {
    using Slot = MonoObject*;
    using Wire = MonoObject*;
    static std::string Name() {
        return *Tag::kManagedName != '\0' ? std::string(Tag::kManagedName) : std::string("hot-fix instance");
    }
    static bool Accepts(MonoType* type) {
        if constexpr (std::is_same_v<Tag, ILInstanceTag>)
            return detail::AcceptsLoadedClass(type);
        else
            return detail::AcceptsNamedClass(type, Tag::kManagedName);
    }
    static void* ToArg(const ManagedRef<Tag>& v, Slot& slot) {
        slot = v.Get();
        return slot;
    }
    static ManagedRef<Tag> FromResult(MonoObject* result, const std::shared_ptr<detail::HandleTable>& table) {
        return ManagedRef<Tag>(ObjectRef(table, result));
    }
    static ManagedRef<Tag> FromWire(Wire w) {
        return ManagedRef<Tag>(ObjectRef(detail::CurrentHandleTable(), w));
    }
    static Wire ToWire(const ManagedRef<Tag>& v) { return v.Get(); }
};

}  // namespace hotfix
