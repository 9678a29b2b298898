// The shared core of a Lua state: the raw lua_State and its "alive" flag.
//
// LuaState owns the core; every handle into the state (function handles, callbacks made from Lua functions,
// the looper) keeps a std::shared_ptr to it and checks alive() before touching the state, so nothing ever
// uses a closed state. Disposing a state while a call into it is running marks it dead at once and closes it
// when the outermost call returns.
//
// Time budget: a state made with a budget (LuaConst::callBudgetSeconds(), seconds, 0 = none) runs a count
// hook that raises the Lua error "game script ran N s without returning" inside a call into the state (from
// its outermost CallScope) that has run longer than the budget. From then until that outermost call returns,
// every instruction raises the same error again, so a script cannot swallow it with pcall and spin on. Such a
// state runs with LuaJIT's trace compiler off: hooks do not run inside compiled traces, and a compiled loop
// would never see its budget.
//
// Memory cap: the state's allocator counts what the state holds and refuses to grow it past the cap
// (LuaConst::memoryLimitBytes(), fixed when the state is made): the allocation fails inside the game as
// "not enough memory", the game gets that error and the host runs on. When the outermost call that hit the
// cap returns, one error line names the game and the cap.
//
// Watchdog: LocateRunning() may be called from any thread. It asks every state that is inside a call where
// it runs (lua_sethook, the one Lua call that is safe from another thread; the hook on the state's own thread
// records the line) and waits a bounded time for the answers.
#pragma once

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/lua/BlockPool.h"
#include "platform/lua/GamePolicy.h"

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
    int callDepth() const { return callDepth_.load(std::memory_order_relaxed); }

    // Instructions between two checks of the time budget.
    static constexpr int kHookCount = 10000;
    // The per-call budget in seconds (0: none); fixed when the state is made.
    double budgetSeconds() const { return budgetSeconds_; }
    // A text naming what runs in this state (a game), reported by LocateRunning. Any thread.
    void SetLabel(std::string label);

    // What the state's allocator counts; `limit` 0 means no cap.
    struct Memory {
        BlockPool pool;  // outlives the state: the core closes the state before its members go
        size_t used = 0;
        size_t limit = 0;
        bool capHit = false;  // an allocation was refused during the running outermost call
    };
    const Memory& memory() const { return memory_; }
    // Whether the state runs its game contained (GamePolicy.h); fixed when the state is made.
    bool contained() const { return contained_; }
    const GameFolders& folders() const { return folders_; }
    void SetFolders(GameFolders folders) { folders_ = std::move(folders); }

    // What a state inside a call was doing when LocateRunning asked.
    struct Activity {
        std::string label;
        // "file:line" (with " in function 'f'" when Lua knows the name), or none when the hook did not run
        // in time (a JIT-compiled loop runs no hooks, and C code none either).
        std::optional<std::string> location;
    };
    // Any thread: the states inside a call, each with where it runs; waits at most `wait` for the hooks.
    static std::vector<Activity> LocateRunning(std::chrono::milliseconds wait);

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
    // Registers the new state with the watchdog's list and arms the budget hook.
    void Attach(lua_State* L, double budgetSeconds);
    void EnterOutermost();
    void LeaveOutermost();
    static void Hook(lua_State* L, lua_Debug* ar);
    // The hook to go back to after a location was taken or an exceeded call returned.
    void RestoreHook();

    lua_State* L_ = nullptr;
    bool alive_ = false;
    bool contained_ = false;
    Memory memory_;
    GameFolders folders_;
    bool closePending_ = false;
    // Written by the main thread only; read by LocateRunning.
    std::atomic<int> callDepth_{0};
    double budgetSeconds_ = 0;
    std::chrono::steady_clock::time_point callStart_;
    // The budget error of the running outermost call, once raised.
    std::optional<std::string> exceeded_;
    std::atomic<bool> locateRequested_{false};
    std::atomic<bool> locationReady_{false};
    std::string location_;  // written by the hook before locationReady_ is set
    std::string label_;     // under the registry lock
    int tracebackRef_ = LUA_NOREF;
    LuaState* owner_ = nullptr;
};

// Brackets one call into Lua; closes a state disposed during the call when the outermost call ends.
class CallScope {
  public:
    explicit CallScope(std::shared_ptr<StateCore> core) : core_(std::move(core)) {
        int depth = core_->callDepth_.load(std::memory_order_relaxed);
        if (depth == 0) core_->EnterOutermost();
        core_->callDepth_.store(depth + 1, std::memory_order_relaxed);
    }
    ~CallScope() {
        int depth = core_->callDepth_.load(std::memory_order_relaxed) - 1;
        core_->callDepth_.store(depth, std::memory_order_relaxed);
        if (depth == 0) {
            core_->LeaveOutermost();
            if (core_->closePending_) core_->Close();
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    std::shared_ptr<StateCore> core_;
};

// Builds the LuaException for an error message produced by the traceback handler.
[[noreturn]] void ThrowLuaError(std::string text);

}  // namespace luab
