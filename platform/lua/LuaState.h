// LuaState: owner of one Lua state.
//
// Construction creates the state with Lua's standard libraries (LuaJIT's bit, jit and ffi included; under
// LuaConst::gameTrust() Contained, limited as GamePolicy.h says), the memory cap LuaConst::memoryLimitBytes()
// and the search paths LuaConst::luaDir() and LuaConst::toluaDir(). The launcher then opens the native
// libraries (NativeLibs.h), starts the state and binds it:
//
//   OpenNativeLibs(state);
//   state.Start();
//   LuaBinder::Bind(state);
//
// Start() installs the binding's script searcher for `require` (package.preload first, then the process-wide
// loader of LuaFileUtils; the standard file and C-library searchers are removed, so scripts come only from
// the loader's places) and the runtime prelude (update events and coroutines, see LuaLooper.h).
//
// Errors: every call into Lua is protected; Lua errors are thrown as LuaException with the message and the
// traceback. Dispose() (or the destructor) closes the state; every handle into it becomes inert.
// Main thread only.
#pragma once

#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lua/LuaCore.h"
#include "platform/lua/LuaFunction.h"

namespace luab {

class LuaState {
  public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The main thread; nullptr after Dispose.
    lua_State* L() const { return core_->L(); }
    const std::shared_ptr<StateCore>& core() const { return core_; }
    // The LuaState a thread belongs to; nullptr for a foreign or disposed state.
    static LuaState* From(lua_State* L);

    // Calls a library's open function (protected) and drops its results. A library that registers itself
    // under another name than `require` expects (LuaSocket's core registers "socket") is also stored in
    // package.loaded under its module name ("socket.core").
    void OpenLibs(lua_CFunction open);
    // Pushes t[key] where t is the value at index (raw access; LUA_REGISTRYINDEX allowed).
    void LuaGetField(int index, const char* key);
    // Pops a value and stores it as t[key], t at index (raw access; index counted before the pop).
    void LuaSetField(int index, const char* key);
    // Calls the open function and stores its result as field key of the table on top of the stack.
    void OpenLibsToField(lua_CFunction open, const char* key);
    void LuaSetTop(int top);
    int LuaGetTop() const;

    // Installs the searcher and the prelude. Once; later calls do nothing.
    void Start();
    bool started() const { return started_; }

    // Search paths, looked at in the order added. Adding one already present does nothing; trailing slashes
    // are ignored.
    void AddSearchPath(std::string_view path);
    // Returns whether it was present.
    bool RemoveSeachPath(std::string_view path);
    bool RemoveSearchPath(std::string_view path) { return RemoveSeachPath(path); }
    const std::vector<std::string>& SearchPaths() const { return searchPaths_; }

    // Runs a script found by the process-wide loader. Throws LuaException when it is missing, does not
    // compile or fails.
    // Returns the path of the file that ran.
    std::string DoFile(std::string_view fileName);
    // Runs code; chunkName names it in messages.
    void DoString(std::string_view code, std::string_view chunkName = "=chunk");

    // The folders the game's own file access is limited to under the contained policy (GamePolicy.h).
    void SetGameFolders(GameFolders folders) { core_->SetFolders(std::move(folders)); }

    // Looks up a global function; a dotted name ("Tbl.Fn", "A.B.Fn") reaches fields of global tables.
    // nullptr when there is no such function (logged as a warning when beLogMiss).
    std::shared_ptr<LuaFunction> GetFunction(std::string_view name, bool beLogMiss = true);
    // Looks up and calls a global function; returns false (nothing called) when it does not exist.
    template <class... A>
    bool Call(std::string_view name, const A&... args) {
        auto fn = GetFunction(name, false);
        if (!fn) return false;
        fn->Call(args...);
        fn->Dispose();
        return true;
    }

    // Calls the global (dotted names allowed) if it is callable: a function, or a table/userdata with __call.
    // Returns false when there is no such callable; Lua errors are thrown as LuaException.
    template <class... A>
    bool CallGlobal(std::string_view name, const A&... args) {
        if (!core_->alive()) return false;
        CallScope scope(core_);
        lua_State* L = core_->L();
        StackGuard guard(L);
        if (!PushGlobalCallable(name)) return false;
        (Stack<std::decay_t<const A&>>::Push(L, args), ...);
        core_->ProtectedCall(sizeof...(A), 0);
        return true;
    }
    // Calls the global function (dotted names allowed) without taking a handle to it: the form for calls by
    // name on every event. False (nothing called; a warning "Lua function NAME does not exist" when
    // beLogMiss) when there is no such function; Lua errors are thrown as LuaException.
    template <class... A>
    bool CallFunctionByName(std::string_view name, bool beLogMiss, const A&... args) {
        if (!core_->alive()) return false;
        CallScope scope(core_);
        lua_State* L = core_->L();
        StackGuard guard(L);
        if (!PushGlobalFunction(name, beLogMiss)) return false;
        (Stack<std::decay_t<const A&>>::Push(L, args), ...);
        core_->ProtectedCall(sizeof...(A), 0);
        return true;
    }
    // The same with the first result converted to R; std::nullopt when there is no such function. A result of
    // the wrong type throws LuaException.
    template <class R, class... A>
    std::optional<R> InvokeFunctionByName(std::string_view name, bool beLogMiss, const A&... args) {
        if (!core_->alive()) return std::nullopt;
        CallScope scope(core_);
        lua_State* L = core_->L();
        StackGuard guard(L);
        if (!PushGlobalFunction(name, beLogMiss)) return std::nullopt;
        (Stack<std::decay_t<const A&>>::Push(L, args), ...);
        core_->ProtectedCall(sizeof...(A), 1);
        try {
            return R(Stack<std::remove_cvref_t<R>>::Get(L, -1));
        } catch (const ScriptError& e) {
            throw LuaException("Lua function " + std::string(name) + " returned a bad value: " + e.what(),
                               "");
        }
    }
    // Resumes the coroutines started with StartCoroutine whose wait is over (see LuaLooper.h); returns how
    // many are still running. Needs Start().
    int StepCoroutines();

    // Closes the state. Handles into it become inert; safe to call twice.
    void Dispose();
    bool IsDisposed() const { return !core_->alive(); }

    // Stack balance guard: logs a warning and resets the stack when values were left on it. Returns the
    // number of values found.
    int CheckTop(std::string_view where);

  private:
    // Loads code in the given chunk mode ("t" text only, "bt" text or bytecode) and runs it.
    void RunChunk(std::string_view code, const std::string& name, const char* mode);
    void InstallSearcher();
    void RunPrelude();
    bool PushGlobalCallable(std::string_view name);
    // Pushes the global function of that name; false (nothing pushed, a miss logged when beLogMiss) when
    // there is none. Plain tables holding the name are read raw; anything else (a missing key that an __index
    // might supply, a userdata on the path) takes the protected lookup of GetFunction.
    bool PushGlobalFunction(std::string_view name, bool beLogMiss);

    std::shared_ptr<StateCore> core_;
    std::vector<std::string> searchPaths_;
    bool started_ = false;
    std::shared_ptr<LuaFunction> coroutineStep_;
};

}  // namespace luab
