/*
 * Builds, runs and tears down one Lua state around a shared StateCore, which every LuaFunction
 * made here is also given. The constructor creates the state with a counting allocator, records
 * the core in the registry, opens the standard libraries and adds the default search paths. Start
 * then installs the script searcher, runs the prelude and offers the native modules, so require
 * finds game scripts only after it. DoFile and DoString load a chunk and run it through the core's
 * ProtectedCall; named functions are found by walking a dotted path from the globals.
 * StepCoroutines returns 0 until Start has stored the prelude's step function.
 */
#include "platform/lua/LuaState.h"

#include <algorithm>
#include <cstdlib>

#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/lua/LuaBind.h"
#include "platform/lua/LuaConst.h"
#include "platform/lua/LuaFileUtils.h"
#include "platform/lua/NativeLibs.h"

namespace luab {

// Only the address matters: as a light userdata it is the registry key under which the constructor
// stores the StateCore pointer.
extern char kStateCoreKey;

namespace {

// The runtime prelude. Arguments: report(message) writes an error line; clock() returns engine time and
// frame number. Returns the coroutine step function.
constexpr const char* kPrelude = R"lua(
local report, clock = ...
local type, setmetatable, getmetatable, xpcall, tostring, ipairs = type, setmetatable, getmetatable, xpcall, tostring, ipairs
local traceback = debug.traceback
local create, resume, status = coroutine.create, coroutine.resume, coroutine.status

-- The traceback of a failing listener or condition starts at the game's failing function and ends with the
-- game's own frames: the dispatch of this prelude below them (its xpcall and its functions) is cut.
local find, sub = string.find, string.sub
local function handler(msg)
    local tb = traceback(tostring(msg), 2)
    local cut, from = nil, 1
    while true do
        local at = find(tb, "\n\t%[C%]: in function 'xpcall'", from)
        if not at then break end
        cut, from = at, at + 1
    end
    if cut then tb = sub(tb, 1, cut - 1) end
    return tb
end

local Event = {}
Event.__index = Event
local function NewEvent(name)
    return setmetatable({name = name, list = {}}, Event)
end
Event.New = NewEvent
function Event:Add(fn, obj)
    if type(fn) ~= "function" then error(tostring(self.name) .. ":Add expects a function", 2) end
    for _, l in ipairs(self.list) do
        if l.fn == fn and l.obj == obj then return end
    end
    self.list[#self.list + 1] = {fn = fn, obj = obj}
end
function Event:Remove(fn, obj)
    local list = self.list
    for i = 1, #list do
        local l = list[i]
        if l.fn == fn and l.obj == obj then
            l.removed = true
            table.remove(list, i)
            return true
        end
    end
    return false
end
function Event:Count() return #self.list end
function Event:Clear()
    for _, l in ipairs(self.list) do l.removed = true end
    self.list = {}
end
function Event.__call(self, ...)
    local list = self.list
    local n = #list
    local snapshot = {}
    for i = 1, n do snapshot[i] = list[i] end
    for i = 1, n do
        local l = snapshot[i]
        if not l.removed then
            local ok, err
            if l.obj ~= nil then
                ok, err = xpcall(l.fn, handler, l.obj, ...)
            else
                ok, err = xpcall(l.fn, handler, ...)
            end
            if not ok then report(tostring(self.name) .. " listener failed: " .. tostring(err)) end
        end
    end
end
LuaEvent = Event
if UpdateBeat == nil then UpdateBeat = NewEvent("UpdateBeat") end
if LateUpdateBeat == nil then LateUpdateBeat = NewEvent("LateUpdateBeat") end
if FixedUpdateBeat == nil then FixedUpdateBeat = NewEvent("FixedUpdateBeat") end

local records = {}
local byCo = setmetatable({}, {__mode = "k"})
local Wait = {}

function WaitForSeconds(seconds)
    if type(seconds) ~= "number" then error("WaitForSeconds expects a number of seconds", 2) end
    return setmetatable({seconds = seconds}, Wait)
end
function WaitUntil(predicate)
    if type(predicate) ~= "function" then error("WaitUntil expects a function", 2) end
    return setmetatable({predicate = predicate}, Wait)
end

local function settle(rec, ok, res)
    if not ok then
        rec.done = true
        report("coroutine failed: " .. traceback(rec.co, tostring(res)))
        return
    end
    if status(rec.co) == "dead" then
        rec.done = true
        return
    end
    local now, frame = clock()
    rec.frame, rec.wakeAt, rec.predicate = frame, nil, nil
    if getmetatable(res) == Wait then
        if res.seconds then rec.wakeAt = now + res.seconds else rec.predicate = res.predicate end
    end
end

function StartCoroutine(fn, ...)
    if type(fn) ~= "function" then error("StartCoroutine expects a function", 2) end
    local co = create(fn)
    local rec = {co = co, frame = 0}
    byCo[co] = rec
    records[#records + 1] = rec
    settle(rec, resume(co, ...))
    return co
end
function StopCoroutine(co)
    local rec = co and byCo[co]
    if rec then rec.done = true end
end
function StopAllCoroutines()
    for _, rec in ipairs(records) do rec.done = true end
end

return function()
    local now, frame = clock()
    local n = #records
    for i = 1, n do
        local rec = records[i]
        if not rec.done and rec.frame < frame then
            local ready = true
            if rec.wakeAt then
                ready = now >= rec.wakeAt
            elseif rec.predicate then
                local ok, r = xpcall(rec.predicate, handler)
                if not ok then
                    rec.done = true
                    ready = false
                    report("WaitUntil condition failed: " .. tostring(r))
                else
                    ready = r and true or false
                end
            end
            if ready then settle(rec, resume(rec.co)) end
        end
    end
    local kept = {}
    for i = 1, #records do
        if not records[i].done then kept[#kept + 1] = records[i] end
    end
    records = kept
    return #records
end
)lua";

// The states' memory comes from the process heap, small blocks through the state's own pool (BlockPool.h):
// a state closed and the next one made reuse the same pages, where LuaJIT's own allocator returns every page
// to the system and faults them in again. The account
// counts what the state holds and refuses growth past its cap (shrinking and freeing always succeed).
void* Allocate(void* ud, void* block, size_t oldSize, size_t size) {
    auto* memory = static_cast<StateCore::Memory*>(ud);
    // A new block has nothing to give back to the account, so oldSize counts only when there is a
    // block.
    const size_t had = block ? oldSize : 0;
    if (size == 0) {
        memory->pool.Resize(block, had, 0);
        memory->used -= had;
        return nullptr;
    }
    // A limit of 0 means no cap. The old size is taken off first: with limit 1000 and used 900,
    // growing a block from 100 to 200 gives exactly 1000 and passes, while growing it to 250 gives
    // 1050 and is refused. The old block stays untouched on refusal, as Lua expects of a failed
    // realloc.
    if (memory->limit > 0 && size > had && memory->used - had + size > memory->limit) {
        memory->capHit = true;
        return nullptr;
    }
    void* moved = memory->pool.Resize(block, had, size);
    // The account moves only on success; after a failed resize Lua still owns the old block at its
    // old size.
    if (moved) memory->used = memory->used - had + size;
    return moved;
}

// Writer callback for lua_dump, which hands over the bytecode in pieces; returning 0 asks for the
// next piece, any other value would stop the dump.
int AppendChunk(lua_State*, const void* p, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(p), size);
    return 0;
}

// The prelude as LuaJIT bytecode, made in a scratch state.
std::string CompilePrelude() {
    // The scratch state uses the stock allocator, so compiling the prelude is not charged to the
    // memory account of a game state.
    lua_State* L = luaL_newstate();
    if (!L) throw LuaException("cannot create a Lua state (out of memory)", "");
    std::string out;
    int rc = luaL_loadbuffer(L, kPrelude, std::char_traits<char>::length(kPrelude), "=luab.prelude");
    if (rc == 0) rc = lua_dump(L, &AppendChunk, &out);
    // Copied before lua_close, which frees the Lua string. After a failed dump the top of the
    // stack is the function rather than a message, and the text stays empty.
    std::string error = rc != 0 && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_close(L);
    if (rc != 0) throw LuaException("the runtime prelude does not compile: " + error, "");
    return out;
}

// Error handler that turns any error value into text with a traceback. Strings and numbers are
// kept, other values go through __tostring, and if that is absent or gives no string the text
// names the type, e.g. "(error object is a table value)". lua_replace moves whichever text ended
// on top into slot 1, and level 1 leaves this handler itself out of the trace.
int Traceback(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        if (!(luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)))
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// Lua calls this for an error raised outside any protected call and ends the process if it
// returns, so it leaves by a C++ exception instead.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    throw LuaException(std::string("unprotected Lua error: ") + (msg ? msg : "?"), "");
}

// os.exit in a game state: a mini game must not end the host application. Logged, then raised.
int RefuseExit(lua_State* L) {
    std::string code;
    // The type is tested first because lua_tostring gives NULL for other types, which a
    // std::string cannot be assigned from. os.exit(3) is logged with 3, os.exit(true) with
    // "boolean", and a call without arguments with nothing.
    if (lua_type(L, 1) == LUA_TNUMBER || lua_type(L, 1) == LUA_TSTRING)
        code = lua_tostring(L, 1);
    else if (!lua_isnoneornil(L, 1))
        code = luaL_typename(L, 1);
    // Level 1 is the code that called os.exit. luaL_where gives "main.lua:12: " for a Lua caller
    // and an empty string when no line is known; the loop below trims the first to "main.lua:12".
    luaL_where(L, 1);
    std::string where = lua_tostring(L, -1);
    lua_pop(L, 1);
    while (!where.empty() && (where.back() == ' ' || where.back() == ':')) where.pop_back();
    eng::Log::Error("Lua game called os.exit(" + code + ")" + (where.empty() ? "" : " at " + where) +
                    ": refused, a mini game must not end the host application");
    throw ScriptError("os.exit is not allowed: a mini game must not end the host application");
}

int OpenStandardLibs(lua_State* L) {
    luaL_openlibs(L);
    // Replaced after luaL_openlibs, which would otherwise put the standard os.exit back.
    lua_getglobal(L, "os");
    lua_pushcfunction(L, &Protect<&RefuseExit>);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
    // This lookup depends on the registry entry, so the constructor writes that entry, and sets
    // contained_, before it runs this function.
    StateCore* core = StateCore::From(L);
    if (core && core->contained()) ContainGame(L);
    return 0;
}

// (name) -> the value named by a dotted path from the global table, or nil.
int LookupPath(lua_State* L) {
    // Each step replaces the parent with its field, so one value remains: for "a.b.c" the stack
    // top is in turn the globals, a, a.b and a.b.c. lua_gettable may run an __index metamethod
    // that raises an error, which is why the callers go through ProtectedCall.
    size_t len;
    const char* name = lua_tolstring(L, 1, &len);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* p = name;
    const char* end = name + len;
    while (true) {
        const char* dot = p;
        while (dot < end && *dot != '.') ++dot;
        // A nil or plain value partway ends the walk with nil instead of an indexing error: with
        // a.b unset, "a.b.c" gives nil.
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, p, static_cast<size_t>(dot - p));
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (dot >= end) return 1;
        p = dot + 1;
    }
}

// Accepts functions and values whose metatable has a function in __call, such as the prelude's
// UpdateBeat event. lua_getmetatable pushes nothing when it returns 0, so every path leaves the
// stack as it was.
bool IsCallable(lua_State* L, int index) {
    if (lua_isfunction(L, index)) return true;
    if (!lua_getmetatable(L, index)) return false;
    lua_getfield(L, -1, "__call");
    bool callable = lua_isfunction(L, -1);
    lua_pop(L, 2);
    return callable;
}

// Handed to the prelude as its report function. The explicit length keeps messages with embedded
// zero bytes whole.
int ReportError(lua_State* L) {
    size_t len;
    const char* s = lua_tolstring(L, 1, &len);
    eng::Log::Error(s ? std::string_view(s, len) : std::string_view("(no message)"));
    return 0;
}

// Handed to the prelude as its clock function; the order of the results, time then frame, is what
// the prelude unpacks. The coroutine step compares frame numbers so that a coroutine resumes at
// most once per frame.
int Clock(lua_State* L) {
    lua_pushnumber(L, eng::Time::time());
    lua_pushnumber(L, static_cast<lua_Number>(eng::Time::frameCount()));
    return 2;
}

// package.loaders entry: (modname) -> chunk, or a message saying where it was not found.
int SearchScript(lua_State* L) {
    std::string mod = Stack<std::string>::Get(L, 1);
    std::string path = mod;
    // Module names use dots and script files use slashes: "ui.main.Panel" becomes "ui/main/Panel".
    std::replace(path.begin(), path.end(), '.', '/');
    LuaState* state = LuaState::From(L);
    if (!state) {
        lua_pushstring(L, "\n\tno Lua state for the script loader");
        return 1;
    }
    auto script = LuaFileUtils::Instance()->ReadFile(path, state->SearchPaths());
    if (!script) {
        // Returning a string tells require that this searcher found nothing; require appends it to
        // its own "module not found" error. Raising here would cut that message short.
        std::string msg = "\n\tno script '" + LuaFileUtils::WithExtension(path) +
                          "' found by the script loader (" +
                          LuaFileUtils::Instance()->LookedIn(path, state->SearchPaths()) + ")";
        lua_pushlstring(L, msg.data(), msg.size());
        return 1;
    }
    eng::Log::Info("Lua module " + mod + " loaded from " + script->path);
    // The leading "@" marks the chunk name as a file name, so Lua messages read path:line instead
    // of [string "..."].
    std::string chunk = "@" + script->path;
    if (luaL_loadbufferx(L, script->bytes.data(), script->bytes.size(), chunk.c_str(), ChunkMode(L)) != 0) {
        // A script that exists but does not load is an error, unlike one that is not found. The
        // message is copied off the Lua stack before the throw.
        std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        throw ScriptError("error loading module '" + mod + "' from file '" + script->path + "':\n\t" + err);
    }
    return 1;
}

// Gives each directory one spelling, so that "lua/" and "lua" compare equal in the search list.
// The size test keeps the root "/" from becoming empty.
std::string NormalisePath(std::string_view path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Guard for members that use the lua_State directly; without it they would pass a null state to
// the Lua API after disposal.
void RequireAlive(const StateCore& core) {
    if (!core.alive() || !core.L()) throw LuaException("the Lua state is disposed", "");
}

}  // namespace

// Identifies a module by the address of its open function; nullptr means the function is not one
// of these. The names must match those in Start, which skips a module already found in _LOADED
// under the same name.
const char* NativeModuleName(lua_CFunction open) {
    if (open == &luaopen_pb) return "pb";
    if (open == &luaopen_lpeg) return "lpeg";
    if (open == &luaopen_bit) return "bit";
    if (open == &luaopen_socket_core) return "socket.core";
    if (open == &luaopen_cjson) return "cjson";
    if (open == &luaopen_cjson_safe) return "cjson.safe";
    return nullptr;
}

LuaState::LuaState() : core_(std::make_shared<StateCore>()) {
    core_->contained_ = LuaConst::gameTrust() == GameTrust::Contained;
    // The limit has to be in place before lua_newstate, which already allocates through Allocate.
    // The account lives in the shared core, so its address stays valid for as long as the core
    // does.
    core_->memory_.limit = LuaConst::memoryLimitBytes();
    lua_State* L = lua_newstate(&Allocate, &core_->memory_);
    if (!L) {
        // LuaJIT builds for x86-64 without 64-bit GC references refuse outside allocators: no cap there.
        L = luaL_newstate();
        if (L && core_->memory_.limit > 0)
            eng::Log::Warning("Lua: this LuaJIT refuses a custom allocator; the memory cap is not in force");
        // The fallback state does not allocate through Allocate, so the account would stay at
        // zero; clearing the limit shows that no cap applies.
        core_->memory_.limit = 0;
    }
    if (!L) throw LuaException("cannot create a Lua state (out of memory)", "");
    core_->Attach(L, LuaConst::callBudgetSeconds());
    core_->alive_ = true;
    core_->owner_ = this;
    lua_atpanic(L, &Panic);
    // The registry holds a plain pointer, so this entry does not keep the core alive.
    lua_pushlightuserdata(L, &kStateCoreKey);
    lua_pushlightuserdata(L, core_.get());
    lua_rawset(L, LUA_REGISTRYINDEX);
    // The handler is anchored in the registry before the first ProtectedCall below.
    lua_pushcfunction(L, &Traceback);
    core_->tracebackRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    {
        CallScope scope(core_);
        lua_pushcfunction(L, &OpenStandardLibs);
        core_->ProtectedCall(0, 0);
    }
    // Hooks do not run inside compiled traces: a state with a time budget is interpreted only.
    if (core_->budgetSeconds() > 0) luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    AddSearchPath(LuaConst::luaDir());
    AddSearchPath(LuaConst::toluaDir());
}

LuaState::~LuaState() {
    Dispose();
}

// Gives nullptr when the state has no core entry or the core has no owner, so callers such as
// SearchScript test the result.
LuaState* LuaState::From(lua_State* L) {
    StateCore* core = StateCore::From(L);
    return core ? core->owner() : nullptr;
}

// Runs a module's open function and, for a module known by name, makes its result visible to
// require. The guard drops everything pushed here, so the caller's stack is unchanged.
void LuaState::OpenLibs(lua_CFunction open) {
    RequireAlive(*core_);
    CallScope scope(core_);
    lua_State* L = core_->L();
    StackGuard guard(L);
    lua_pushcfunction(L, open);
    core_->ProtectedCall(0, 1);
    const char* mod = NativeModuleName(open);
    if (mod && !lua_isnil(L, -1)) {
        // _LOADED is the table behind package.loaded, which require consults before any searcher.
        // An entry the open function made for itself is kept.
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(L, -1, mod);
        bool missing = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (missing) {
            // With the probe popped, the stack is the module's result under _LOADED, so -2 is the
            // result; once the copy is pushed, -2 is _LOADED.
            lua_pushvalue(L, -2);
            lua_setfield(L, -2, mod);
        }
    }
}

namespace {
// Fixes a relative index before further pushes shift it: with 5 values, -1 becomes 5 and -2
// becomes 4. Pseudo-indices such as the registry do not depend on the top and pass through.
int AbsIndex(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}
}  // namespace

// Pushes the field, or nil when it is absent. The read is raw, so no metamethod runs outside a
// protected call.
void LuaState::LuaGetField(int index, const char* key) {
    RequireAlive(*core_);
    lua_State* L = core_->L();
    int t = AbsIndex(L, index);
    if (!lua_istable(L, t))
        throw LuaException(std::string("LuaGetField: no table to read '") + key + "' from", "");
    lua_pushstring(L, key);
    lua_rawget(L, t);
}

// Takes the value from the stack top and pops it. The index is resolved while that value is still
// on top, and lua_insert then slides the key under it, the order lua_rawset needs.
void LuaState::LuaSetField(int index, const char* key) {
    RequireAlive(*core_);
    lua_State* L = core_->L();
    int t = AbsIndex(L, index);
    if (!lua_istable(L, t))
        throw LuaException(std::string("LuaSetField: no table to set '") + key + "' in", "");
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, t);
}

// Expects the target table on top of the stack and leaves it there. The position t is absolute, so
// it still names the table once the module's result lies above it; LuaSetField then pops that
// result. An open function that returns nothing stores nil.
void LuaState::OpenLibsToField(lua_CFunction open, const char* key) {
    RequireAlive(*core_);
    lua_State* L = core_->L();
    int t = lua_gettop(L);
    if (t == 0 || !lua_istable(L, t))
        throw LuaException(std::string("OpenLibsToField: no table on the stack for '") + key + "'", "");
    CallScope scope(core_);
    lua_pushcfunction(L, open);
    core_->ProtectedCall(0, 1);
    LuaSetField(t, key);
}

void LuaState::LuaSetTop(int top) {
    RequireAlive(*core_);
    lua_settop(core_->L(), top);
}

// Answers 0 for a disposed state, where LuaSetTop throws.
int LuaState::LuaGetTop() const {
    return core_->L() ? lua_gettop(core_->L()) : 0;
}

// A repeated call does nothing. started_ is set last, so if a step throws, the next call runs them
// all again.
void LuaState::Start() {
    RequireAlive(*core_);
    if (started_) return;
    InstallSearcher();
    RunPrelude();
    lua_State* L = core_->L();
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    struct Lib {
        const char* name;
        lua_CFunction open;
    };
    const Lib libs[] = {{"pb", &luaopen_pb},
                        {"lpeg", &luaopen_lpeg},
                        {"cjson", &luaopen_cjson},
                        {"cjson.safe", &luaopen_cjson_safe},
                        {"socket.core", &luaopen_socket_core}};
    // At this point _LOADED is at -3, package at -2 and preload at -1. Only the open functions are
    // stored; each runs at the first require of its name. Modules already loaded, for example
    // through OpenLibs, are skipped.
    for (const Lib& lib : libs) {
        if (lib.open == &luaopen_socket_core && !LuaConst::openLuaSocket()) continue;
        lua_getfield(L, -3, lib.name);
        bool loaded = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (loaded) continue;
        lua_pushcfunction(L, lib.open);
        lua_setfield(L, -2, lib.name);
    }
    lua_pop(L, 3);
    if (LuaConst::openLuaDebugger()) AddSearchPath(LuaConst::zbsDir());
    started_ = true;
}

void LuaState::InstallSearcher() {
    lua_State* L = core_->L();
    StackGuard guard(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // Lua 5.1 and LuaJIT name this table loaders, Lua 5.2 and later name it searchers.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, -1, "searchers");
    }
    if (!lua_istable(L, -1)) throw LuaException("package.loaders is missing", "");
    // Keep package.preload's searcher (1), then ours; drop the file and C-library searchers.
    for (int i = static_cast<int>(lua_objlen(L, -1)); i > 1; --i) {
        // Removed from the end so the array never has a gap: of four entries, 4, 3 and 2 go in
        // turn and 1 stays.
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    // Slot 2 must follow slot 1 directly, because require stops at the first nil searcher. The
    // wrapper matters as SearchScript throws C++ exceptions.
    lua_pushcfunction(L, &Protect<&SearchScript>);
    lua_rawseti(L, -2, 2);
}

void LuaState::RunPrelude() {
    lua_State* L = core_->L();
    CallScope scope(core_);
    StackGuard guard(L);
    // Compiled once per process; every later state loads the bytecode (with its debug information, so
    // messages and tracebacks read as from the source).
    static const std::string bytecode = CompilePrelude();
    if (luaL_loadbuffer(L, bytecode.data(), bytecode.size(), "=luab.prelude") != 0)
        ThrowLuaError(lua_tostring(L, -1));
    // The order matches the prelude's "local report, clock = ...", and its single result is the
    // coroutine step function.
    lua_pushcfunction(L, &ReportError);
    lua_pushcfunction(L, &Clock);
    core_->ProtectedCall(2, 1);
    // luaL_ref pops the function and anchors it in the registry; the LuaFunction takes over that
    // reference.
    coroutineStep_ = std::make_shared<LuaFunction>(core_, luaL_ref(L, LUA_REGISTRYINDEX), "coroutine step");
}

// New paths go to the end of the list. Empty paths and ones already listed after normalising are
// ignored, so two equal default directories give one entry.
void LuaState::AddSearchPath(std::string_view path) {
    if (path.empty()) return;
    std::string p = NormalisePath(path);
    if (std::find(searchPaths_.begin(), searchPaths_.end(), p) == searchPaths_.end())
        searchPaths_.push_back(p);
}

bool LuaState::RemoveSeachPath(std::string_view path) {
    // Normalised as in AddSearchPath, so "lua/" removes an entry added as "lua".
    auto it = std::find(searchPaths_.begin(), searchPaths_.end(), NormalisePath(path));
    if (it == searchPaths_.end()) return false;
    searchPaths_.erase(it);
    return true;
}

// Returns the path the script was actually read from, which depends on the search list. A missing
// script throws with the places looked in; errors in loading or running it come from RunChunk.
std::string LuaState::DoFile(std::string_view fileName) {
    RequireAlive(*core_);
    auto script = LuaFileUtils::Instance()->ReadFile(fileName, searchPaths_);
    if (!script)
        throw LuaException("cannot open " + LuaFileUtils::WithExtension(fileName) +
                               ": not found by the script loader (" +
                               LuaFileUtils::Instance()->LookedIn(fileName, searchPaths_) + ")",
                           "");
    eng::Log::Info("Lua script " + LuaFileUtils::WithExtension(fileName) + " loaded from " + script->path);
    RunChunk(script->bytes, "@" + script->path, ChunkMode(core_->L()));
    return script->path;
}

void LuaState::DoString(std::string_view code, std::string_view chunkName) {
    RequireAlive(*core_);
    // "bt" accepts both source text and bytecode, while DoFile leaves the choice to ChunkMode. The
    // chunk name is passed on as given, without an added "@".
    RunChunk(code, std::string(chunkName), "bt");
}

// Common end of DoFile and DoString. Values the chunk returns are discarded, and the guard
// restores the stack top also when loading or running throws.
void LuaState::RunChunk(std::string_view code, const std::string& name, const char* mode) {
    CallScope scope(core_);
    lua_State* L = core_->L();
    StackGuard guard(L);
    if (luaL_loadbufferx(L, code.data(), code.size(), name.c_str(), mode) != 0) {
        const char* msg = lua_tostring(L, -1);
        ThrowLuaError(msg ? msg : "cannot load chunk");
    }
    core_->ProtectedCall(0, 0);
}

// Returns nullptr for a disposed state, a missing name or a value that is not a function, callable
// tables included. An error raised by a metamethod during the lookup still comes out of
// ProtectedCall.
std::shared_ptr<LuaFunction> LuaState::GetFunction(std::string_view name, bool beLogMiss) {
    if (!core_->alive()) {
        eng::Log::Warning("GetFunction " + std::string(name) + ": the Lua state is disposed");
        return nullptr;
    }
    CallScope scope(core_);
    lua_State* L = core_->L();
    StackGuard guard(L);
    lua_pushcfunction(L, &LookupPath);
    lua_pushlstring(L, name.data(), name.size());
    core_->ProtectedCall(1, 1);
    if (!lua_isfunction(L, -1)) {
        if (beLogMiss) eng::Log::Warning("Lua function " + std::string(name) + " does not exist");
        return nullptr;
    }
    // The reference keeps the function alive even if the script later reassigns the global; the
    // returned object keeps calling the function found now.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<LuaFunction>(core_, ref, std::string(name));
}

// On true the value stays on the stack for the caller to use; on false the stack is as before.
// Unlike PushGlobalFunction it accepts objects with __call. It needs a live state.
bool LuaState::PushGlobalCallable(std::string_view name) {
    lua_State* L = core_->L();
    lua_pushcfunction(L, &LookupPath);
    lua_pushlstring(L, name.data(), name.size());
    core_->ProtectedCall(1, 1);
    if (IsCallable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

bool LuaState::PushGlobalFunction(std::string_view name, bool beLogMiss) {
    lua_State* L = core_->L();
    // Raw reads cannot raise errors and give what a read through metamethods gives wherever the key is
    // present; a nil or a non-table on the way falls back to the protected lookup.
    int base = lua_gettop(L);
    // Walks the path as LookupPath does, but without entering Lua: "Main.Update" reads Main from
    // the globals, drops the globals, then reads Update and drops Main.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t p = 0;
    bool raw = true;
    while (true) {
        size_t dot = name.find('.', p);
        std::string_view part =
            name.substr(p, dot == std::string_view::npos ? std::string_view::npos : dot - p);
        if (!lua_istable(L, -1)) {
            raw = false;
            break;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        // A nil at the last key also leaves the raw walk, so a function supplied by an __index of
        // the globals is still found below.
        if (lua_isnil(L, -1)) {
            raw = false;
            break;
        }
        if (dot == std::string_view::npos) break;
        p = dot + 1;
    }
    if (!raw) {
        // Drops what the raw walk left, so the protected lookup's result lands at base + 1 just as
        // a raw result does.
        lua_settop(L, base);
        lua_pushcfunction(L, &LookupPath);
        lua_pushlstring(L, name.data(), name.size());
        core_->ProtectedCall(1, 1);
    }
    // A non-nil value of another type found raw ends here as a miss, without a second lookup.
    // Success leaves exactly one extra value on the stack.
    if (lua_isfunction(L, -1)) return true;
    lua_settop(L, base);
    if (beLogMiss) eng::Log::Warning("Lua function " + std::string(name) + " does not exist");
    return false;
}

// Returns how many coroutines are still unfinished. A second call in the same frame resumes none,
// since the prelude skips records already run in that frame.
int LuaState::StepCoroutines() {
    if (!core_->alive() || !coroutineStep_) return 0;
    return coroutineStep_->Invoke<int>();
}

// The step function refers to an entry in this state's registry, so it is given up while the core
// still exists. The destructor comes here too; after an explicit call it finds coroutineStep_
// already empty.
void LuaState::Dispose() {
    if (coroutineStep_) {
        coroutineStep_->Dispose();
        coroutineStep_.reset();
    }
    core_->Dispose();
}

// For points where no Lua call is in progress and the stack should be empty: any leftover values
// are logged and cleared, so one unbalanced call does not pile up on the next. Returns the count
// before clearing.
int LuaState::CheckTop(std::string_view where) {
    lua_State* L = core_->L();
    if (!L) return 0;
    int n = lua_gettop(L);
    if (n != 0) {
        eng::Log::Warning("Lua stack not balanced after " + std::string(where) + ": " + std::to_string(n) +
                          " values left");
        lua_settop(L, 0);
    }
    return n;
}

}  // namespace luab
