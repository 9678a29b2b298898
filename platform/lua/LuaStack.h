// Conversion of values between the Lua stack and C++.
//
// Stack<T>::Get(L, index) reads an argument, Stack<T>::Push(L, value) pushes a value. Get throws ArgError for
// a value of the wrong kind; the binding's trampoline turns that into a Lua error of the calling script, so
// converters never long-jump.
//
// Rules (the same for every bound function):
//   text (std::string, std::string_view, const char*)
//        a string, or a number in its Lua string form (3 -> "3", 1.5 -> "1.5"); nil and every other type
//        raise "string expected, got <type>". Use eng::OptString (std::optional<std::string>) where nil must
//        be accepted: nil and a missing argument arrive as an absent text.
//   integers  a number (or numeric string) with an integral value inside the C++ type's range; a fraction
//        raises "number has no integer representation", a value out of range "number out of range".
//   floating  any number (or numeric string).
//   bool      true/false; nil and a missing argument read as false; other types raise "boolean expected".
//   std::optional<T>  nil/missing -> std::nullopt, else as T.
//   std::vector<T>    a table read as an array 1..#t; pushed as a new array table.
//   std::vector<uint8_t>, std::span<const uint8_t>  a Lua string holding the bytes (binary safe).
//   eng::Vector2/3, eng::Quaternion  tables {x=, y=, z=[, w=]}; missing fields read as 0 (w as 1).
//   eng::Value  nil, boolean, number (integral values become Int), string, engine object; a table or a
//        function raises an error: they cannot cross to native code.
//   classes   userdata made by the binding (see Registrar). T& / T (by value) need an object; T* accepts nil
//        as nullptr. Engine objects (eng::Object subclasses) are held by weak handle: a destroyed object is
//        pushed as nil and reads as nullptr where T* is expected (an error where T& is expected).
//   callbacks (std::function<Sig>) see DelegateFactory.h.
#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"
#include "platform/engine/Object.h"
#include "platform/engine/OptString.h"
#include "platform/engine/Value.h"
#include "platform/lua/LuaException.h"

namespace luab {

// Name of the value's type for messages: "nil", "number", ..., "no value" for a missing argument.
const char* TypeNameAt(lua_State* L, int index);
[[noreturn]] void ThrowTypeError(lua_State* L, int index, const char* expected);

// ---------------------------------------------------------------------------------------------------------
// Classes exposed to Lua. Each C++ class has one ClassInfo (process-wide); each state has one metatable per
// class, kept in the registry under the ClassInfo's address.

struct ClassInfo {
    std::string name;                             // Lua-visible name, e.g. "UnityEngine.GameObject"
    const ClassInfo* parent = nullptr;            // registered base class (non-engine classes)
    void* (*toParent)(void*) = nullptr;           // converts a pointer to this class into one to parent
    void* (*fromObject)(eng::Object*) = nullptr;  // engine classes: checked cast from eng::Object
    bool engineObject = false;
    // Methods, getters and setters of its last registration: the next state's tables are made that size.
    int memberHint[3] = {0, 0, 0};
};

namespace detail {
template <class T>
ClassInfo MakeClassInfo() {
    ClassInfo info;
    info.name = typeid(T).name();
    if constexpr (std::is_base_of_v<eng::Object, T>) {
        info.engineObject = true;
        info.fromObject = [](eng::Object* o) -> void* { return dynamic_cast<T*>(o); };
    }
    return info;
}
}  // namespace detail

template <class T>
ClassInfo& ClassOf() {
    static ClassInfo info = detail::MakeClassInfo<std::remove_cv_t<T>>();
    return info;
}

// What a class userdata holds. Lives in the userdata's memory; __gc runs the destructor.
class Holder {
  public:
    explicit Holder(const ClassInfo* cls) : cls_(cls) {}
    virtual ~Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // The object as a pointer to cls()'s type; nullptr once an engine object is destroyed.
    virtual void* Get() = 0;
    // Engine objects: the object as eng::Object (nullptr when destroyed); nullptr for other classes.
    virtual eng::Object* Object() { return nullptr; }
    // The shared owner when the object is held by std::shared_ptr.
    virtual std::shared_ptr<void> Owner() { return {}; }
    const ClassInfo* cls() const { return cls_; }

  private:
    const ClassInfo* cls_;
};

template <class T>
class ValueHolder final : public Holder {
  public:
    template <class... A>
    explicit ValueHolder(const ClassInfo* cls, A&&... args) : Holder(cls), value_(std::forward<A>(args)...) {}
    void* Get() override { return &value_; }

  private:
    T value_;
};

template <class T>
class SharedHolder final : public Holder {
  public:
    SharedHolder(const ClassInfo* cls, std::shared_ptr<T> p) : Holder(cls), p_(std::move(p)) {}
    void* Get() override { return p_.get(); }
    std::shared_ptr<void> Owner() override { return p_; }

  private:
    std::shared_ptr<T> p_;
};

// Non-owning: for objects whose lifetime the C++ side guarantees to exceed every use from Lua.
template <class T>
class PointerHolder final : public Holder {
  public:
    PointerHolder(const ClassInfo* cls, T* p) : Holder(cls), p_(p) {}
    void* Get() override { return p_; }

  private:
    T* p_;
};

template <class T>
class EngineHolder final : public Holder {
  public:
    EngineHolder(const ClassInfo* cls, eng::Handle<T> h) : Holder(cls), h_(std::move(h)) {}
    void* Get() override { return h_.Get(); }
    eng::Object* Object() override { return h_.Get(); }

  private:
    eng::Handle<T> h_;
};

// Pushes the metatable of a class, creating an empty one on first use in the state.
void PushClassMetatable(lua_State* L, const ClassInfo* cls);
// Registers an engine class for pushing objects by their dynamic type.
void RegisterEngineClass(const std::type_info& type, const ClassInfo* cls,
                         void (*push)(lua_State*, eng::Object*));
// Pushes an engine object as the most derived registered class (nil for nullptr or a destroyed object).
void PushEngineObject(lua_State* L, eng::Object* object, const ClassInfo* staticClass,
                      void (*pushStatic)(lua_State*, eng::Object*));
// The Holder of a binding userdata at index, or nullptr for any other value.
Holder* ToHolder(lua_State* L, int index);
// The object at index as a pointer to `want`. nil / missing / destroyed -> nullptr when allowNil, else
// ArgError. A value of another class -> ArgError.
void* ToClassPointer(lua_State* L, int index, const ClassInfo* want, bool allowNil);

template <class H, class... A>
void PushHolder(lua_State* L, const ClassInfo* cls, A&&... args) {
    static_assert(alignof(H) <= 8, "userdata memory is 8-byte aligned");
    void* mem = lua_newuserdata(L, sizeof(H));
    new (mem) H(cls, std::forward<A>(args)...);
    PushClassMetatable(L, cls);
    lua_setmetatable(L, -2);
}

namespace detail {
template <class T>
void PushEngineAs(lua_State* L, eng::Object* o) {
    PushHolder<EngineHolder<T>>(L, &ClassOf<T>(), eng::Handle<T>(dynamic_cast<T*>(o)));
}
template <class T>
void PushPointer(lua_State* L, T* p) {
    using U = std::remove_cv_t<T>;
    if (!p) {
        lua_pushnil(L);
    } else if constexpr (std::is_base_of_v<eng::Object, U>) {
        PushEngineObject(L, const_cast<U*>(p), &ClassOf<U>(), &PushEngineAs<U>);
    } else {
        PushHolder<PointerHolder<U>>(L, &ClassOf<U>(), const_cast<U*>(p));
    }
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------------------
// Stack<T>. The primary template handles bound classes by value; the specialisations below the rest.

template <class T>
struct Stack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static constexpr bool kBoundClass = true;
    static T& Get(lua_State* L, int index) {
        return *static_cast<T*>(ToClassPointer(L, index, &ClassOf<T>(), false));
    }
    static void Push(lua_State* L, const T& value) {
        if constexpr (std::is_base_of_v<eng::Object, T>) {
            detail::PushPointer(L, &value);
        } else {
            PushHolder<ValueHolder<T>>(L, &ClassOf<T>(), value);
        }
    }
    static void Push(lua_State* L, T&& value) requires(!std::is_base_of_v<eng::Object, T> &&
                                                       std::is_move_constructible_v<T>) {
        PushHolder<ValueHolder<T>>(L, &ClassOf<T>(), std::move(value));
    }
};

template <class T>
concept BoundClass = requires {
    Stack<T>::kBoundClass;
};

template <class T>
requires std::is_class_v<T>
struct Stack<T*> {
    static T* Get(lua_State* L, int index) {
        return static_cast<T*>(ToClassPointer(L, index, &ClassOf<T>(), true));
    }
    static void Push(lua_State* L, T* p) { detail::PushPointer(L, p); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    static std::shared_ptr<T> Get(lua_State* L, int index) {
        T* p = static_cast<T*>(ToClassPointer(L, index, &ClassOf<T>(), true));
        if (!p) return nullptr;
        std::shared_ptr<void> owner = ToHolder(L, index)->Owner();
        if (!owner) throw ArgError(index, "shared " + ClassOf<T>().name + " expected");
        return std::shared_ptr<T>(owner, p);
    }
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        if (!p) {
            lua_pushnil(L);
        } else if constexpr (std::is_base_of_v<eng::Object, T>) {
            detail::PushPointer(L, p.get());
        } else {
            PushHolder<SharedHolder<T>>(L, &ClassOf<T>(), p);
        }
    }
};

template <class T>
struct Stack<eng::Handle<T>> {
    static eng::Handle<T> Get(lua_State* L, int index) { return eng::Handle<T>(Stack<T*>::Get(L, index)); }
    static void Push(lua_State* L, const eng::Handle<T>& h) { detail::PushPointer(L, h.Get()); }
};

template <>
struct Stack<bool> {
    static bool Get(lua_State* L, int index) {
        int t = lua_type(L, index);
        if (t == LUA_TBOOLEAN) return lua_toboolean(L, index) != 0;
        if (t == LUA_TNIL || t == LUA_TNONE) return false;
        ThrowTypeError(L, index, "boolean");
    }
    static void Push(lua_State* L, bool b) { lua_pushboolean(L, b ? 1 : 0); }
};

namespace detail {
[[noreturn]] void ThrowNotInteger(int index);
[[noreturn]] void ThrowOutOfRange(int index);
inline lua_Number CheckNumber(lua_State* L, int index) {
    lua_Number n = lua_tonumber(L, index);
    if (n == 0 && !lua_isnumber(L, index)) ThrowTypeError(L, index, "number");
    return n;
}
}  // namespace detail

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Stack<T> {
    static T Get(lua_State* L, int index) {
        lua_Number n = detail::CheckNumber(L, index);
        if (n != std::floor(n)) detail::ThrowNotInteger(index);
        // 2^digits is exact as a double; the valid range is [-2^digits or 0, 2^digits).
        constexpr int kDigits = std::numeric_limits<T>::digits;
        constexpr double kLimit =
            kDigits == 64 ? 18446744073709551616.0 : static_cast<double>(uint64_t{1} << (kDigits & 63));
        if (n >= kLimit || n < (std::is_signed_v<T> ? -kLimit : 0.0)) detail::ThrowOutOfRange(index);
        return static_cast<T>(n);
    }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
requires std::is_enum_v<T>
struct Stack<T> {
    static T Get(lua_State* L, int index) {
        return static_cast<T>(Stack<std::underlying_type_t<T>>::Get(L, index));
    }
    static void Push(lua_State* L, T v) {
        Stack<std::underlying_type_t<T>>::Push(L, static_cast<std::underlying_type_t<T>>(v));
    }
};

template <class T>
requires std::is_floating_point_v<T>
struct Stack<T> {
    static T Get(lua_State* L, int index) { return static_cast<T>(detail::CheckNumber(L, index)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

namespace detail {
// The text of a string or number argument; throws for every other type.
inline const char* CheckText(lua_State* L, int index, size_t* len) {
    // lua_tolstring answers strings and numbers (converted in place) and NULL for every other type.
    const char* s = lua_tolstring(L, index, len);
    if (!s) ThrowTypeError(L, index, "string");
    return s;
}
}  // namespace detail

template <>
struct Stack<std::string> {
    static std::string Get(lua_State* L, int index) {
        size_t len;
        const char* s = detail::CheckText(L, index, &len);
        return std::string(s, len);
    }
    static void Push(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
};

// A view of a Lua string: valid while the value stays on the stack (i.e. during the bound call).
template <>
struct Stack<std::string_view> {
    static std::string_view Get(lua_State* L, int index) {
        size_t len;
        const char* s = detail::CheckText(L, index, &len);
        return std::string_view(s, len);
    }
    static void Push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
};

template <>
struct Stack<const char*> {
    static const char* Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) return nullptr;
        size_t len;
        return detail::CheckText(L, index, &len);
    }
    static void Push(lua_State* L, const char* s) {
        if (s)
            lua_pushstring(L, s);
        else
            lua_pushnil(L);
    }
};

template <class T>
struct Stack<std::optional<T>> {
    static std::optional<T> Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) return std::nullopt;
        return std::optional<T>(Stack<T>::Get(L, index));
    }
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            Stack<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
};

template <>
struct Stack<std::vector<uint8_t>> {
    static std::vector<uint8_t> Get(lua_State* L, int index) {
        size_t len;
        const char* s = detail::CheckText(L, index, &len);
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s),
                                    reinterpret_cast<const uint8_t*>(s) + len);
    }
    static void Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

template <>
struct Stack<std::span<const uint8_t>> {
    static std::span<const uint8_t> Get(lua_State* L, int index) {
        size_t len;
        const char* s = detail::CheckText(L, index, &len);
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s), len);
    }
    static void Push(lua_State* L, std::span<const uint8_t> v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

template <class T>
struct Stack<std::vector<T>> {
    static std::vector<T> Get(lua_State* L, int index) {
        if (lua_type(L, index) != LUA_TTABLE) ThrowTypeError(L, index, "table");
        int abs = index > 0 ? index : lua_gettop(L) + index + 1;
        size_t n = lua_objlen(L, abs);
        std::vector<T> out;
        out.reserve(n);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, abs, static_cast<int>(i));
            try {
                out.push_back(Stack<T>::Get(L, -1));
            } catch (const ArgError& e) {
                lua_pop(L, 1);
                throw ArgError(index, "element " + std::to_string(i) + ": " + e.what());
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            Stack<T>::Push(L, v[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
};

// Several results: a bound function returning std::tuple returns its elements as separate Lua values.
template <class... T>
struct Stack<std::tuple<T...>> {
    static constexpr int kCount = sizeof...(T);
    static void Push(lua_State* L, const std::tuple<T...>& t) {
        std::apply([L](const T&... v) { (Stack<T>::Push(L, v), ...); }, t);
    }
};

namespace detail {
float FieldNumber(lua_State* L, int index, const char* key, float fallback);
}  // namespace detail

template <>
struct Stack<eng::Vector2> {
    static eng::Vector2 Get(lua_State* L, int index);
    static void Push(lua_State* L, const eng::Vector2& v);
};
template <>
struct Stack<eng::Vector3> {
    static eng::Vector3 Get(lua_State* L, int index);
    static void Push(lua_State* L, const eng::Vector3& v);
};
template <>
struct Stack<eng::Quaternion> {
    static eng::Quaternion Get(lua_State* L, int index);
    static void Push(lua_State* L, const eng::Quaternion& q);
};

template <>
struct Stack<eng::Value> {
    static eng::Value Get(lua_State* L, int index);
    static void Push(lua_State* L, const eng::Value& v);
};

// Result of a bound method that returns its own self argument (for chained calls: enc:varint(1):varint(2)).
struct Self {};
template <>
struct Stack<Self> {
    static void Push(lua_State* L, Self) { lua_pushvalue(L, 1); }
};

// Number of Lua values a pushed T makes.
template <class T>
constexpr int ResultCount() {
    if constexpr (requires { Stack<T>::kCount; })
        return Stack<T>::kCount;
    else
        return 1;
}

// Pushes a value returned by a bound function: references to bound classes are pushed as references (engine
// objects by handle, others without ownership), everything else by value.
template <class R>
void PushResult(lua_State* L, R&& r) {
    using U = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && BoundClass<U> && !std::is_base_of_v<eng::Object, U>) {
        detail::PushPointer(L, &r);
    } else {
        Stack<U>::Push(L, std::forward<R>(r));
    }
}

// The stack top is restored when the guard goes out of scope (for C++ code that pushes and may throw).
class StackGuard {
  public:
    explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackGuard() {
        if (L_) lua_settop(L_, top_);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    int top() const { return top_; }
    // Keeps whatever is on the stack now.
    void Release() { L_ = nullptr; }

  private:
    lua_State* L_;
    int top_;
};

}  // namespace luab
