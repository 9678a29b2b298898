// Calling C++ from Lua: wrapping callables as Lua C functions.
//
// Every C function the binding creates goes through one trampoline: it converts the arguments (Stack<T>),
// calls the C++ callable and pushes its result, and turns every std::exception thrown on the way into a Lua
// error of the calling script ("file:line: message"; bad arguments as "bad argument #n to 'f' (...)").
// The Lua error is raised only after every C++ object of the call has been destroyed.
//
// Callables: function pointers, member function pointers (self is argument 1, as with obj:method()), and
// function objects (lambdas, std::function). A function object is stored in the closure's userdata.
#pragma once

#include <lua.hpp>

#include <exception>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/lua/LuaStack.h"

namespace luab {

// Pushes the message for a caught exception (with the caller's position) for a following lua_error.
void PushErrorMessage(lua_State* L, const std::exception& e);

// Wraps a raw C function: exceptions it throws become Lua errors. The function must not leave C++ objects
// with destructors alive when it raises a Lua error itself (use exceptions instead).
template <lua_CFunction F>
int Protect(lua_State* L) {
    try {
        return F(L);
    } catch (const std::exception& e) {
        PushErrorMessage(L, e);
    }
    return lua_error(L);
}

namespace detail {

template <class F>
struct FnTraits : FnTraits<decltype(&std::remove_cvref_t<F>::operator())> {
    static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = C;
    static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

// The value an argument of C++ type A is read as (a reference for bound classes, else a value).
template <class A>
using ArgOf = decltype(Stack<std::remove_cvref_t<A>>::Get(std::declval<lua_State*>(), 0));

template <class R>
int PushReturn(lua_State* L, R&& r) {
    PushResult<R>(L, std::forward<R>(r));
    return ResultCount<std::remove_cvref_t<R>>();
}

// The converted arguments of one call. An aggregate: braced initialisation converts them left to right and
// constructs each in place (no copies or moves of texts).
template <class... T>
struct ArgPack {};
template <class T>
struct ArgPack<T> {
    T head;
};
template <class T, class U, class... R>
struct ArgPack<T, U, R...> {
    T head;
    ArgPack<U, R...> tail;
};

template <size_t I, class P>
decltype(auto) ArgAt(P& p) {
    if constexpr (I == 0) {
        using E = decltype(p.head);
        return static_cast<E&&>(p.head);  // values are moved into the call, references passed as they are
    } else {
        return ArgAt<I - 1>(p.tail);
    }
}

template <class A>
using StackOf = Stack<std::remove_cvref_t<A>>;

template <class F, class Traits, size_t... I>
int InvokeFree(lua_State* L, F& f, std::index_sequence<I...>) {
    using Args = typename Traits::Args;
    ArgPack<ArgOf<std::tuple_element_t<I, Args>>...> args{
        StackOf<std::tuple_element_t<I, Args>>::Get(L, static_cast<int>(I) + 1)...};
    (void)args;
    if constexpr (std::is_void_v<typename Traits::Ret>) {
        std::invoke(f, ArgAt<I>(args)...);
        return 0;
    } else {
        return PushReturn<typename Traits::Ret>(L, std::invoke(f, ArgAt<I>(args)...));
    }
}

template <class F, class Traits, size_t... I>
int InvokeMember(lua_State* L, F f, std::index_sequence<I...>) {
    using C = typename Traits::Class;
    using Args = typename Traits::Args;
    C& self = *static_cast<C*>(ToClassPointer(L, 1, &ClassOf<C>(), false));
    ArgPack<ArgOf<std::tuple_element_t<I, Args>>...> args{
        StackOf<std::tuple_element_t<I, Args>>::Get(L, static_cast<int>(I) + 2)...};
    (void)args;
    if constexpr (std::is_void_v<typename Traits::Ret>) {
        (self.*f)(ArgAt<I>(args)...);
        return 0;
    } else {
        return PushReturn<typename Traits::Ret>(L, (self.*f)(ArgAt<I>(args)...));
    }
}

template <class F>
int Invoke(lua_State* L, F& f) {
    using Traits = FnTraits<F>;
    constexpr size_t N = std::tuple_size_v<typename Traits::Args>;
    if constexpr (Traits::kMember)
        return InvokeMember<F, Traits>(L, f, std::make_index_sequence<N>{});
    else
        return InvokeFree<F, Traits>(L, f, std::make_index_sequence<N>{});
}

// How a closure holds its callable. Stateless callables (captureless lambdas) need no storage and plain
// function pointers fit in a light userdata: neither costs an allocation in the state. Everything else lives
// in a full userdata.
template <class F>
inline constexpr bool kStatelessCallable =
    std::is_empty_v<F>&& std::is_default_constructible_v<F>&& std::is_trivially_destructible_v<F>;
template <class F>
inline constexpr bool kFunctionPointer = std::is_pointer_v<F>&& std::is_function_v<std::remove_pointer_t<F>>;

// The trampoline: upvalue 1 holds the callable (see above).
template <class F>
int CallBound(lua_State* L) {
    try {
        if constexpr (kStatelessCallable<F>) {
            F f{};
            return Invoke(L, f);
        } else if constexpr (kFunctionPointer<F>) {
            F f = reinterpret_cast<F>(lua_touserdata(L, lua_upvalueindex(1)));
            return Invoke(L, f);
        } else {
            F& f = *static_cast<F*>(lua_touserdata(L, lua_upvalueindex(1)));
            return Invoke(L, f);
        }
    } catch (const std::exception& e) {
        PushErrorMessage(L, e);
    }
    return lua_error(L);
}

template <class F>
int DestroyCallable(lua_State* L) {
    static_cast<F*>(lua_touserdata(L, 1))->~F();
    return 0;
}

// Data members as properties: getter (self) and setter (self, value).
template <class C, class V>
struct FieldGetter {
    V C::*member;
    V operator()(C& self) const { return self.*member; }
};
template <class C, class V>
struct FieldSetter {
    V C::*member;
    void operator()(C& self, V value) const { self.*member = std::move(value); }
};

}  // namespace detail

// Pushes a Lua C function that calls f with converted arguments. name (optional) names the function in
// error messages when the call site gives no name (e.g. a tail call), as scope.name when a scope is given:
// the two are kept apart so that a state holds each name and each scope's name once.
template <class F>
void PushFunction(lua_State* L, F f, std::string_view name = {}, std::string_view scope = {}) {
    using Fn = std::decay_t<F>;
    if constexpr (detail::kStatelessCallable<Fn>) {
        (void)f;
        lua_pushlightuserdata(L, nullptr);
    } else if constexpr (detail::kFunctionPointer<Fn>) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
    } else {
        void* mem = lua_newuserdata(L, sizeof(Fn));
        new (mem) Fn(std::move(f));
        if constexpr (!std::is_trivially_destructible_v<Fn>) {
            lua_createtable(L, 0, 1);
            lua_pushcfunction(L, &detail::DestroyCallable<Fn>);
            lua_setfield(L, -2, "__gc");
            lua_setmetatable(L, -2);
        }
    }
    if (name.empty()) {
        lua_pushcclosure(L, &detail::CallBound<Fn>, 1);
    } else if (scope.empty()) {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushcclosure(L, &detail::CallBound<Fn>, 2);
    } else {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushlstring(L, scope.data(), scope.size());
        lua_pushcclosure(L, &detail::CallBound<Fn>, 3);
    }
}

}  // namespace luab
