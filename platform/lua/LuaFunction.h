// LuaFunction: a handle to a Lua function, held by a registry reference.
//
// Made by LuaState::GetFunction or from a function on the stack (callbacks). GetReference() is greater than 0
// while the handle holds its function. The handle keeps the state's core, never the state itself: once the
// state is disposed (or the handle released with Dispose), calls only log a warning and do nothing.
//
// Call(args...) calls the function with the arguments converted by Stack<T>; Invoke<R>(args...) also converts
// its first result to R. A Lua error inside the call is thrown as LuaException (message and traceback).
// The Lua stack is left as it was, whatever happens.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "platform/lua/LuaCore.h"
#include "platform/lua/LuaStack.h"

namespace luab {

class LuaFunction {
  public:
    LuaFunction(std::shared_ptr<StateCore> core, int reference, std::string name);
    ~LuaFunction();
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;

    // Takes a reference to the function at index of L (any thread of a LuaState). Throws ArgError when the
    // value is not a function.
    static std::shared_ptr<LuaFunction> FromStack(lua_State* L, int index, std::string name = "");

    int GetReference() const { return ref_; }
    const std::string& name() const { return name_; }
    // Holds its function and the state is alive.
    bool IsAlive() const { return ref_ > 0 && core_ && core_->alive(); }
    // Releases the reference; later calls do nothing (with a warning).
    void Dispose();

    // Pushes the function onto L's stack; false (nothing pushed) when the handle is inert.
    bool Push(lua_State* L) const;

    template <class... A>
    void Call(const A&... args) {
        if (!CanCall()) return;
        CallScope scope(core_);
        lua_State* L = core_->L();
        StackGuard guard(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
        (Stack<std::decay_t<const A&>>::Push(L, args), ...);
        core_->ProtectedCall(sizeof...(A), 0);
    }

    // Calls and converts the first result; R{} when the handle is inert. A result of the wrong type throws
    // LuaException.
    template <class R, class... A>
    R Invoke(const A&... args) {
        if (!CanCall()) {
            if constexpr (std::is_default_constructible_v<R>)
                return R{};
            else
                throw LuaException("Lua function " + name_ + " is not callable", "");
        }
        CallScope scope(core_);
        lua_State* L = core_->L();
        StackGuard guard(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
        (Stack<std::decay_t<const A&>>::Push(L, args), ...);
        core_->ProtectedCall(sizeof...(A), 1);
        try {
            return R(Stack<std::remove_cvref_t<R>>::Get(L, -1));
        } catch (const ScriptError& e) {
            throw LuaException("Lua function " + name_ + " returned a bad value: " + e.what(), "");
        }
    }

  private:
    // False (with a warning) when the handle is released or its state disposed.
    bool CanCall() const;

    std::shared_ptr<StateCore> core_;
    int ref_;
    std::string name_;
};

template <>
struct Stack<std::shared_ptr<LuaFunction>> {
    // nil -> nullptr; a function -> a new handle; anything else raises.
    static std::shared_ptr<LuaFunction> Get(lua_State* L, int index);
    static void Push(lua_State* L, const std::shared_ptr<LuaFunction>& f);
};

}  // namespace luab
