/*
 * Owns a Lua state, runs protected calls in it and watches how long they take. One count hook
 * serves two purposes: it raises an error once the outermost call has used up its time budget, and
 * it answers LocateRunning, through atomic flags, with the script position. EnterOutermost starts
 * the clock and LeaveOutermost undoes what an overrun or a memory cap left behind. Attach lists
 * the state in a process-wide registry, and Close takes it out before closing it.
 */
#include "platform/lua/LuaCore.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/engine/Log.h"
#include "platform/lua/LuaException.h"

namespace luab {

namespace {
constexpr std::string_view kTracebackMark = "\nstack traceback:";

// The live states, for LocateRunning. A state leaves the list before it is closed, under the lock, so the
// watchdog never touches a closed state.
std::mutex& RegistryMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: a watchdog thread may outlive static teardown
    return *m;
}
// Read and changed only with RegistryMutex held.
std::vector<StateCore*>& Registry() {
    static auto* v = new std::vector<StateCore*>;
    return *v;
}

// %g drops trailing zeros: 10 gives "10" and 2.5 gives "2.5".
std::string BudgetText(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}
}  // namespace

// Registry key under which a state keeps its StateCore (shared by all threads of the state).
char kStateCoreKey;

StateCore::~StateCore() {
    Close();
}

void StateCore::Attach(lua_State* L, double budgetSeconds) {
    L_ = L;
    // Zero, negative and NaN budgets all become 0, which means no limit.
    budgetSeconds_ = budgetSeconds > 0 ? budgetSeconds : 0;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().push_back(this);
    }
    RestoreHook();
}

void StateCore::SetLabel(std::string label) {
    // LocateRunning may read the label from another thread.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    label_ = std::move(label);
}

void StateCore::RestoreHook() {
    if (budgetSeconds_ > 0)
        lua_sethook(L_, &Hook, LUA_MASKCOUNT, kHookCount);
    else
        lua_sethook(L_, nullptr, 0, 0);
}

void StateCore::EnterOutermost() {
    // Nested calls do not restart the clock, so the budget covers the outermost call as a whole.
    if (budgetSeconds_ > 0) callStart_ = std::chrono::steady_clock::now();
}

void StateCore::LeaveOutermost() {
    if (memory_.capHit) {
        // Cleared so that the cap is reported at most once per outermost call.
        memory_.capHit = false;
        std::string label;
        {
            // The label is copied under the lock and logged after its release, so logging never
            // holds up the registry.
            std::lock_guard<std::mutex> lock(RegistryMutex());
            label = label_.empty() ? "a Lua state" : label_;
        }
        eng::Log::Error(label + " reached its memory cap of " + std::to_string(memory_.limit >> 20) +
                        " MB: the allocation failed as out of memory in the game");
    }
    if (!exceeded_) return;
    exceeded_.reset();
    if (L_) RestoreHook();
}

void StateCore::Hook(lua_State* L, lua_Debug* ar) {
    StateCore* core = From(L);
    if (!core) return;
    if (core->locateRequested_.load(std::memory_order_acquire)) {
        std::string where(1, '?');
        if (lua_getinfo(L, "Sln", ar)) {
            where.assign(ar->short_src).append(":").append(std::to_string(ar->currentline));
            if (ar->name) where.append(" in function '").append(ar->name).append("'");
        }
        // Written before the release store below; a thread that sees locationReady_ set therefore
        // reads the complete text.
        core->location_ = std::move(where);
        core->locateRequested_.store(false, std::memory_order_relaxed);
        core->locationReady_.store(true, std::memory_order_release);
        // The request made the hook fire on every instruction. After an overrun it must go on
        // doing so.
        if (!core->exceeded_) core->RestoreHook();
    }
    if (core->budgetSeconds_ <= 0 || core->callDepth_.load(std::memory_order_relaxed) == 0) return;
    if (!core->exceeded_) {
        std::chrono::duration<double> ran = std::chrono::steady_clock::now() - core->callStart_;
        if (ran.count() < core->budgetSeconds_) return;
        // Level 0 is the interrupted function, giving for example "main.lua:12: game script ran 10
        // s without returning".
        luaL_where(L, 0);
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        message.append("game script ran ")
            .append(BudgetText(core->budgetSeconds_))
            .append(" s without returning");
        core->exceeded_ = std::move(message);
        // From now on every instruction raises again, until the outermost call has returned.
        lua_sethook(L, &Hook, LUA_MASKCOUNT, 1);
    }
    // lua_error may leave by longjmp, so no local with a destructor is alive here. Lua copies the
    // text and exceeded_ keeps it for the next raise, which comes even if the script caught this
    // one with pcall.
    lua_pushlstring(L, core->exceeded_->data(), core->exceeded_->size());
    lua_error(L);
}

std::vector<StateCore::Activity> StateCore::LocateRunning(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<StateCore*> asked;
    for (StateCore* core : Registry()) {
        // A state outside any call executes no instructions, so its hook would never answer.
        if (!core->L_ || core->callDepth_.load(std::memory_order_relaxed) == 0) continue;
        // Cleared before the request is set, so an earlier answer is not taken for the new one.
        core->locationReady_.store(false, std::memory_order_relaxed);
        core->locateRequested_.store(true, std::memory_order_release);
        lua_sethook(core->L_, &Hook, LUA_MASKCOUNT, 1);
        asked.push_back(core);
    }
    // Held while waiting: a state cannot be closed (and freed) under us; closing waits at most `wait`.
    auto until = std::chrono::steady_clock::now() + wait;
    // Ends early once all have answered, and at once when none was asked.
    while (std::chrono::steady_clock::now() < until &&
           !std::all_of(asked.begin(), asked.end(),
                        [](StateCore* c) { return c->locationReady_.load(std::memory_order_acquire); }))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<Activity> out;
    for (StateCore* core : asked) {
        Activity a{core->label_, std::nullopt};
        // A state busy inside a C function runs no hook; its location then stays empty.
        if (core->locationReady_.load(std::memory_order_acquire)) a.location = core->location_;
        out.push_back(std::move(a));
    }
    return out;
}

StateCore* StateCore::From(lua_State* L) {
    lua_pushlightuserdata(L, &kStateCoreKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // Gives nullptr when the registry has no entry for the key.
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return core;
}

void StateCore::ProtectedCall(int nargs, int nresults) {
    lua_State* L = L_;
    // The function's index: with 3 values on the stack and 2 arguments it is 1. The traceback
    // handler goes in there and the function moves up to 2.
    int fn = lua_gettop(L) - nargs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tracebackRef_);
    lua_insert(L, fn);
    int rc = lua_pcall(L, nargs, nresults, fn);
    if (rc != 0) {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        // Copied before the pop, while Lua still holds the string. An error object such as a table
        // gives s as null.
        std::string text = s ? std::string(s, len) : std::string("(error object is not a string)");
        lua_pop(L, 1);
        // Removes the handler, so the stack is balanced before the throw.
        lua_remove(L, fn);
        ThrowLuaError(std::move(text));
    }
    lua_remove(L, fn);
}

void StateCore::Dispose() {
    if (!alive_) return;
    alive_ = false;
    owner_ = nullptr;
    // A state cannot be closed beneath a running call, so the close is only noted as due.
    if (callDepth_ > 0)
        closePending_ = true;
    else
        Close();
}

void StateCore::Close() {
    closePending_ = false;
    if (!L_) return;
    lua_State* L = L_;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto& list = Registry();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Cleared under the lock with the list entry. A Close reached again from a finalizer
        // during lua_close returns at once.
        L_ = nullptr;
    }
    // Outside the lock, because finalizers run here and may need it, for example through SetLabel.
    lua_close(L);
}

void ThrowLuaError(std::string text) {
    size_t at = text.find(kTracebackMark);
    if (at == std::string::npos) throw LuaException(std::move(text), "");
    // The + 1 skips the newline, so the traceback starts with "stack traceback:" and the message
    // ends before it.
    throw LuaException(text.substr(0, at), text.substr(at + 1));
}

}  // namespace luab
