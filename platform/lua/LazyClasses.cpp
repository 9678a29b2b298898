#include "platform/lua/LazyClasses.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/lua/LuaBind.h"
#include "platform/lua/LuaRegistrar.h"

namespace luab::lazy {

namespace {

// Registry keys: the state's table of placeholders not built yet (placeholder -> its ClassRecord, and
// ClassInfo -> placeholder), and the metatable of placeholders (mt[1] is this key's address in every
// placeholder's metatable, which tells them apart).
char kPendingKey;
char kMetaKey;

// Process-wide, main thread only like the rest of the binding. Node-based maps: records and units keep
// their addresses, which states hold as light userdata.
std::map<std::pair<void (*)(Registrar&), std::string>, Unit>& Units() {
    static std::map<std::pair<void (*)(Registrar&), std::string>, Unit> units;
    return units;
}
std::unordered_map<std::string, ClassRecord>& Records() {
    static std::unordered_map<std::string, ClassRecord> records;
    return records;
}

// Pushes the state's pending table; with create false, pushes nothing and returns false when there is none.
bool PushPending(lua_State* L, bool create) {
    lua_pushlightuserdata(L, &kPendingKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    if (!create) return false;
    lua_createtable(L, 0, static_cast<int>(2 * Records().size()) + 8);  // a placeholder and a class each
    lua_pushlightuserdata(L, &kPendingKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

int BuildFirstArgument(lua_State* L) {
    Build(L, 1);
    return 0;
}

// Builds the class of argument 1 from a metamethod: inside the trampoline, so that what the registration
// throws becomes a Lua error and no C++ frame is left when the metamethod goes on.
void BuildFromMetamethod(lua_State* L) {
    lua_pushcfunction(L, &Protect<&BuildFirstArgument>);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
}

// Whether the table at index still has a placeholder's metatable (a table given one by a game, or a class
// whose build failed): then it is read and written raw, never through these metamethods again.
bool StillLazy(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    lua_rawgeti(L, -1, 1);
    const bool lazy = lua_touserdata(L, -1) == &kMetaKey;
    lua_pop(L, 2);
    return lazy;
}

// The metamethods of placeholders: build the class, then do what was asked of the built table.
int LazyIndex(lua_State* L) {
    lua_settop(L, 2);
    BuildFromMetamethod(L);
    if (StillLazy(L, 1))
        lua_rawget(L, 1);
    else
        lua_gettable(L, 1);
    return 1;
}

int LazyNewIndex(lua_State* L) {
    lua_settop(L, 3);
    BuildFromMetamethod(L);
    if (StillLazy(L, 1))
        lua_rawset(L, 1);
    else
        lua_settable(L, 1);
    return 0;
}

void NewMeta(lua_State* L, lua_CFunction call) {
    lua_createtable(L, 1, 3);
    lua_pushlightuserdata(L, &kMetaKey);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, &LazyIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &LazyNewIndex);
    lua_setfield(L, -2, "__newindex");
    // The class's own constructor: the instance it pushes builds the class, and its errors name the call
    // site as they do once the class is built.
    if (call) {
        lua_pushcfunction(L, call);
        lua_setfield(L, -2, "__call");
    }
}

// The metatable shared by the placeholders of classes without a constructor, or a new one that calls call.
void PushMeta(lua_State* L, lua_CFunction call) {
    if (call) {
        NewMeta(L, call);
        return;
    }
    lua_pushlightuserdata(L, &kMetaKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    NewMeta(L, nullptr);
    lua_pushlightuserdata(L, &kMetaKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

const Unit* InternUnit(void (*build)(Registrar&), const std::string& ns) {
    auto [it, added] = Units().try_emplace({build, ns}, Unit{build, ns});
    return &it->second;
}

ClassRecord& RecordOf(const std::string& qualified) {
    auto [it, added] = Records().try_emplace(qualified);
    if (added) it->second.qualified = qualified;
    return it->second;
}

void PushPlaceholder(lua_State* L, ClassRecord& rec) {
    lua_createtable(L, 0, rec.statics);
    const int t = lua_gettop(L);
    PushMeta(L, rec.construct);
    lua_setmetatable(L, t);
    PushPending(L, true);
    lua_pushvalue(L, t);
    lua_pushlightuserdata(L, &rec);
    lua_rawset(L, -3);
    if (rec.cls) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(rec.cls));
        lua_pushvalue(L, t);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

ClassRecord* PlaceholderRecord(lua_State* L, int index) {
    if (!lua_istable(L, index)) return nullptr;
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    if (!PushPending(L, false)) return nullptr;
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    auto* rec = static_cast<ClassRecord*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return rec;
}

void MakeCallable(lua_State* L, int index, lua_CFunction call) {
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    PushMeta(L, call);
    lua_setmetatable(L, index);
}

void Build(lua_State* L, int index) {
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    ClassRecord* rec = PlaceholderRecord(L, index);
    if (!rec) return;
    // Forgotten first: what the class's own registration pushes (its metatable) must not build it again.
    PushPending(L, false);
    lua_pushvalue(L, index);
    lua_pushnil(L);
    lua_rawset(L, -3);
    if (rec->cls) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(rec->cls));
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setmetatable(L, index);
    const std::vector<const Unit*> units = rec->units;
    for (const Unit* unit : units) {
        Registrar reg(L, *unit, *rec, index);
        unit->build(reg);
    }
}

bool BuildClass(lua_State* L, const ClassInfo* cls) {
    if (!PushPending(L, false)) return false;
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // The placeholder stays on the stack while its class is built: nothing else may hold it.
    Build(L, lua_gettop(L));
    lua_pop(L, 1);
    return true;
}

}  // namespace luab::lazy
