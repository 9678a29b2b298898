// Handle<T>: the weak reference to an engine object.
//
// A handle never keeps its object alive; once the object is destroyed, Get() returns nullptr, the handle
// converts to false and compares equal to nullptr. Lookup is O(1): the handle shares the object's liveness
// cell. Two handles are equal when they name the same object (destroyed or not).
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/engine/Object.h"

namespace eng {

template <class T>
class Handle {
  public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* object) : cell_(object ? object->cell() : nullptr) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other) : cell_(other.cell_) {}

    T* Get() const {
        // Checked here rather than at class scope, so a class may hold a handle to its own (incomplete) type.
        static_assert(std::is_base_of_v<Object, T>, "Handle<T> needs an engine object type");
        return cell_ && cell_->object ? static_cast<T*>(cell_->object) : nullptr;
    }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // True for a handle that never named an object; a handle to a destroyed object is not empty.
    bool empty() const { return cell_ == nullptr; }
    void reset() { cell_.reset(); }

    // Checked down-cast: an empty handle when the object is not a U (or is gone).
    template <class U>
    Handle<U> As() const {
        return Handle<U>(dynamic_cast<U*>(Get()));
    }

    friend bool operator==(const Handle& a, const Handle& b) { return a.cell_ == b.cell_; }
    friend bool operator==(const Handle& a, std::nullptr_t) { return a.Get() == nullptr; }
    size_t hash() const { return std::hash<const void*>()(cell_.get()); }

  private:
    template <class U>
    friend class Handle;
    std::shared_ptr<detail::ObjectCell> cell_;
};

template <class T>
void Destroy(const Handle<T>& handle, double delaySeconds = 0) {
    Destroy(handle.Get(), delaySeconds);
}
template <class T>
void DestroyImmediate(const Handle<T>& handle) {
    DestroyImmediate(handle.Get());
}

}  // namespace eng

template <class T>
struct std::hash<eng::Handle<T>> {
    size_t operator()(const eng::Handle<T>& h) const { return h.hash(); }
};
