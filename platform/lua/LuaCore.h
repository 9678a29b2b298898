// The shared core of a Lua state: the raw lua_State and its "alive" flag.
//
// LuaState owns the core; every handle into the state (function handles, callbacks made from Lua functions,
// the looper) keeps a std::shared_ptr to it and checks alive() before touching the state, so nothing ever
// uses a closed state. Disposing a state while a call into it is running marks it dead at once and closes it
// when the outermost call returns.
#pragma once

#include <lua.hpp>

#include <memory>
#include <string>

namespace luab {

class LuaState;

class StateCore : public std::enable_shared_from_this<StateCore> {
  public:
    StateCore() = default;
    ~StateCore();
    StateCore(const StateCore&) = delete;
    StateCore& operator=(const StateCore&) = delete;

    // The main thread of the state; nullptr once closed.
    lua_State* L() const { return L_; }
    bool alive() const { return alive_; }
    LuaState* owner() const { return alive_ ? owner_ : nullptr; }
    // Calls into Lua currently running (nesting depth).
    int callDepth() const { return callDepth_; }

    // The core of the state a thread belongs to, or nullptr for a state not made by LuaState.
    static StateCore* From(lua_State* L);

    // Calls the function below the nargs arguments on top of the stack in protected mode with a traceback
    // handler. On success leaves nresults values; on a Lua error pops everything it used and throws
    // LuaException. Must be called inside a CallScope.
    void ProtectedCall(int nargs, int nresults);

    // Marks the state dead; closes it now, or when the running call returns.
    void Dispose();

  private:
    friend class LuaState;
    friend class CallScope;
    void Close();

    lua_State* L_ = nullptr;
    bool alive_ = false;
    bool closePending_ = false;
    int callDepth_ = 0;
    int tracebackRef_ = LUA_NOREF;
    LuaState* owner_ = nullptr;
};

// Brackets one call into Lua; closes a state disposed during the call when the outermost call ends.
class CallScope {
  public:
    explicit CallScope(std::shared_ptr<StateCore> core) : core_(std::move(core)) { ++core_->callDepth_; }
    ~CallScope() {
        if (--core_->callDepth_ == 0 && core_->closePending_) core_->Close();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    std::shared_ptr<StateCore> core_;
};

// Builds the LuaException for an error message produced by the traceback handler.
[[noreturn]] void ThrowLuaError(std::string text);

}  // namespace luab
