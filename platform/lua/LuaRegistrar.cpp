/*
 * Builds the Lua tables of namespaces and bound classes through a stack of scopes that Begin calls
 * push and End calls pop. A scope holds the absolute stack index of its table, so the table has to
 * stay on the Lua stack until the scope ends. The same registration code runs in three modes:
 * eager mode fills the tables at once, install mode (entered by Lazy) puts placeholders where
 * classes are new and notes the unit that describes them, and build mode replays a unit and lets
 * through just the class being built.
 */
#include "platform/lua/LuaRegistrar.h"

#include <algorithm>

#include "platform/lua/LuaState.h"

namespace luab {

namespace {

// Static properties: metatable of a class table. Slot 1 getters, slot 2 setters.
int StaticIndex(lua_State* L) {
    // Lua calls __index for keys the class table lacks, so a plain entry with the same name hides
    // the property.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    // A name without a getter reads as nil, and so does a property that has just a setter.
    if (lua_isnil(L, -1)) return 1;
    lua_call(L, 0, 1);
    return 1;
}

// Looks among the setters first, then the getters: a name found just among the getters is
// read-only and raises an error, and a name in neither becomes an ordinary entry of the table.
int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) {
        // Level 1 is the code that made the assignment, so the message begins with the script's
        // own position.
        luaL_where(L, 1);
        lua_pushfstring(L, "property '%s' is read-only", lua_isstring(L, 2) ? lua_tostring(L, 2) : "?");
        lua_concat(L, 2);
        return lua_error(L);
    }
    lua_pop(L, 1);
    lua_settop(L, 3);
    // A raw store, because a normal one would find the key missing and call this function again.
    lua_rawset(L, 1);
    return 0;
}

// Pushes the static metatable of the table at index t, creating it when missing.
void PushStaticMeta(lua_State* L, int t) {
    // Slot 1 holding a table (the getters) is what marks a metatable as made here. The index t
    // must be absolute, since the pushes below would shift a relative one.
    if (lua_getmetatable(L, t)) {
        lua_rawgeti(L, -1, 1);
        bool ours = lua_istable(L, -1);
        lua_pop(L, 1);
        if (!ours) throw std::logic_error("Registrar: the table already has a foreign metatable");
        return;
    }
    // Room for two array slots and three named fields: __index, __newindex and the __call that
    // SetConstructors adds.
    lua_createtable(L, 2, 3);
    lua_newtable(L);  // getters
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, 1);
    lua_newtable(L);  // setters
    lua_pushvalue(L, -1);
    lua_rawseti(L, -4, 2);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, &StaticIndex, 1);
    lua_setfield(L, -4, "__index");
    // Consumes the getters and setters still on the stack as upvalues 1 and 2, the order
    // StaticNewIndex reads them in, and so leaves the metatable on top.
    lua_pushcclosure(L, &StaticNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, t);
}

// Pushes t[name] (t at index), creating an empty table when missing. A class not built yet is built first
// (build false: left as it is), so that what is registered next extends the whole class.
void PushSubTable(lua_State* L, int t, std::string_view name, bool build = true) {
    lua_pushlstring(L, name.data(), name.size());
    // The read is raw so that a static getter of t cannot answer for a missing name.
    lua_rawget(L, t);
    if (lua_istable(L, -1)) {
        if (build) lazy::Build(L, lua_gettop(L));
        return;
    }
    if (!lua_isnil(L, -1))
        throw std::logic_error("Registrar: '" + std::string(name) + "' exists and is not a table");
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
}

// Copies the entries of table src missing in table dst (both absolute indices).
void CopyMissing(lua_State* L, int src, int dst) {
    lua_pushnil(L);
    while (lua_next(L, src)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, dst);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (present) {
            // Drops the value but keeps the key, which lua_next needs to find the following entry.
            lua_pop(L, 1);
            continue;
        }
        // Turns key, value into key, key, value: the raw store takes the upper two and the lower
        // key continues the loop.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, dst);
    }
}

}  // namespace

Registrar::Registrar(LuaState& state) : Registrar(state.L()) {}

Registrar::Registrar(lua_State* L) : L_(L) {
    // Throwing from the constructor means the destructor does not run, so lua_settop never sees
    // the null state.
    if (!L_) throw std::logic_error("Registrar: the Lua state is disposed");
    baseTop_ = lua_gettop(L_);
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    scopes_.push_back(Scope{kNamespace, lua_gettop(L_), 0, "", ""});
}

Registrar::Registrar(lua_State* L, const lazy::Unit& unit, lazy::ClassRecord& target, int table)
    : L_(L), baseTop_(lua_gettop(L)), mode_(kBuild), unit_(&unit), target_(&target), targetTable_(table) {
    // Index 0 means the scope has no table on the stack. The qualified name starts from the unit's
    // namespace, so that class names can be compared with the target's full name.
    scopes_.push_back(Scope{kNamespace, 0, 0, "", unit.ns, true});
}

Registrar& Registrar::Lazy(void (*build)(Registrar&)) {
    if (scopes_.back().kind != kNamespace) throw std::logic_error("Registrar: Lazy inside a class");
    if (mode_ != kEager) throw std::logic_error("Registrar: Lazy inside a lazy registration");
    const size_t depth = scopes_.size();
    mode_ = kInstall;
    unit_ = lazy::InternUnit(build, ScopeName());
    try {
        build(*this);
    } catch (...) {
        // Without this reset, a caller that catches the exception would go on registering in
        // install mode.
        mode_ = kEager;
        unit_ = nullptr;
        throw;
    }
    mode_ = kEager;
    unit_ = nullptr;
    if (scopes_.size() != depth) throw std::logic_error("Registrar: a lazy registration left a scope open");
    return *this;
}

Registrar::~Registrar() {
    // Also drops what a registration that threw midway left on the stack.
    lua_settop(L_, baseTop_);
}

std::string Registrar::Qualified(std::string_view name) const {
    const std::string& prefix = scopes_.back().qualified;
    if (prefix.empty()) return std::string(name);
    std::string q = prefix;
    q += '.';
    q += name;
    return q;
}

void Registrar::PushScope(Kind kind, int table, int metatable, std::string_view name, bool skip,
                          lazy::ClassRecord* record) {
    std::string qualified = scopes_.back().qualified;
    // Inside "game.ui" the name "Button" gives "game.ui.Button"; an empty name leaves the prefix
    // unchanged.
    if (!qualified.empty() && !name.empty()) qualified += '.';
    qualified += name;
    scopes_.push_back(Scope{kind, table, metatable, std::string(name), std::move(qualified), skip, record});
}

// Pops the current scope, and its table with what was pushed above it. A class remembers its size.
void Registrar::PopScope() {
    Scope& scope = scopes_.back();
    if (!scope.skip && scope.kind != kNamespace) {
        if (scope.cls)
            for (int i = 0; i < 3; ++i)
                scope.cls->memberHint[i] = std::max(scope.cls->memberHint[i], scope.members[i]);
        if (mode_ == kBuild) target_->statics = std::max(target_->statics, scope.members[3]);
    }
    // Cutting the stack just below the table also removes a class metatable, which lies above it.
    // Scopes with index 0 own nothing there.
    if (scope.table > 0) lua_settop(L_, scope.table - 1);
    scopes_.pop_back();
}

void Registrar::RequireTable(const char* what) const {
    if (scopes_.empty()) throw std::logic_error(std::string("Registrar: ") + what + " outside of any scope");
}

Registrar& Registrar::BeginNamespace(std::string_view path) {
    if (scopes_.back().kind != kNamespace) throw std::logic_error("Registrar: BeginNamespace inside a class");
    if (mode_ == kBuild) {  // the class built is found by its name: namespaces are not read
        PushScope(kNamespace, 0, 0, path, true);
        return *this;
    }
    int t = scopes_.back().table;
    size_t pos = 0;
    // Works on a copy, since the loop replaces the table on top at each step. For "a.b" it pushes
    // a and removes the copy, then pushes b and removes a, so one table remains for the scope. An
    // empty path opens the current table again.
    lua_pushvalue(L_, t);
    while (pos < path.size()) {
        size_t dot = path.find('.', pos);
        std::string_view seg =
            path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (seg.empty())
            throw std::logic_error("Registrar: empty name in namespace path " + std::string(path));
        PushSubTable(L_, lua_gettop(L_), seg);
        lua_remove(L_, -2);
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    PushScope(kNamespace, lua_gettop(L_), 0, path);
    return *this;
}

Registrar& Registrar::EndNamespace() {
    // The bottom scope comes from the constructor and must stay, as other methods read
    // scopes_.back() unchecked.
    if (scopes_.size() < 2 || scopes_.back().kind != kNamespace)
        throw std::logic_error("Registrar: EndNamespace without BeginNamespace");
    PopScope();
    return *this;
}

// Returns true with the class table on top of the stack, and the caller then pushes the scope.
// Returns false when a skipped scope has already been pushed, so that the matching End call still
// has one to pop.
bool Registrar::OpenClassTable(Kind kind, std::string_view name, const ClassInfo* cls) {
    if (mode_ == kBuild) {
        // While "game.B" is being built, a unit in "game" that also registers A arrives here with
        // "game.A", and that class is passed over.
        if (Qualified(name) != target_->qualified) {
            PushScope(kind, 0, 0, name, true);
            return false;
        }
        lua_pushvalue(L_, targetTable_);
        return true;
    }
    if (mode_ == kEager) {
        PushSubTable(L_, scopes_.back().table, name);
        return true;
    }
    // Install: a new name becomes a placeholder, a placeholder gets this unit too; a class built already (by
    // an eager registration before) is extended now.
    const int ns = scopes_.back().table;
    lua_pushlstring(L_, name.data(), name.size());
    lua_rawget(L_, ns);
    lazy::ClassRecord* record = nullptr;
    if (lua_isnil(L_, -1)) {
        lua_pop(L_, 1);
        record = &lazy::RecordOf(Qualified(name));
        record->cls = cls;
        lazy::PushPlaceholder(L_, *record);
        lua_pushlstring(L_, name.data(), name.size());
        lua_pushvalue(L_, -2);
        lua_rawset(L_, ns);
    } else if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        throw std::logic_error("Registrar: '" + std::string(name) + "' exists and is not a table");
    } else {
        // A null record means a real class table, which stays on the stack to be filled directly.
        record = lazy::PlaceholderRecord(L_, -1);
        if (!record) return true;
    }
    // A unit that opens the same class twice is listed once, because replaying it reaches both
    // openings.
    if (std::find(record->units.begin(), record->units.end(), unit_) == record->units.end())
        record->units.push_back(unit_);
    PushScope(kind, lua_gettop(L_), 0, name, true, record);
    return false;
}

Registrar& Registrar::BeginStaticClass(std::string_view name) {
    if (scopes_.back().kind != kNamespace)
        throw std::logic_error("Registrar: BeginStaticClass inside a class");
    if (!OpenClassTable(kStaticClass, name, nullptr)) return *this;
    PushScope(kStaticClass, lua_gettop(L_), 0, name);
    return *this;
}

Registrar& Registrar::EndClass() {
    if (scopes_.back().kind != kStaticClass)
        throw std::logic_error("Registrar: EndClass without BeginStaticClass");
    PopScope();
    return *this;
}

void Registrar::OpenClass(std::string_view name, ClassInfo* cls, const ClassInfo* base) {
    if (scopes_.back().kind != kNamespace) throw std::logic_error("Registrar: BeginClass inside a class");
    if (!OpenClassTable(kClass, name, cls)) return;
    int table = lua_gettop(L_);
    PushClassMetatable(L_, cls);
    int mt = lua_gettop(L_);
    lua_pushstring(L_, cls->name.c_str());
    lua_setfield(L_, mt, "__name");
    if (base) {
        PushClassMetatable(L_, base);
        int bmt = lua_gettop(L_);
        // Inherited members are copied, so members the base gains later are not picked up here.
        // Entries the class already has win over the base's, and ones registered afterwards
        // overwrite the copies.
        for (int slot : {kMethods, kGetters, kSetters}) {
            lua_rawgeti(L_, bmt, slot);
            lua_rawgeti(L_, mt, slot);
            CopyMissing(L_, lua_gettop(L_) - 1, lua_gettop(L_));
            lua_pop(L_, 2);
        }
        lua_pop(L_, 1);
    }
    PushScope(kClass, table, mt, name);
    scopes_.back().cls = cls;
}

void Registrar::CloseClass() {
    if (scopes_.back().kind != kClass) throw std::logic_error("Registrar: EndClass without BeginClass");
    PopScope();
}

// Expects the value on top of the stack and pops it. The scope needs a real table, and the raw
// store keeps static setters from being triggered.
void Registrar::SetInCurrent(std::string_view name) {
    ++scopes_.back().members[3];
    int t = scopes_.back().table;
    lua_pushlstring(L_, name.data(), name.size());
    lua_insert(L_, -2);
    lua_rawset(L_, t);
}

void Registrar::SetInClassSlot(ClassSlot slot, std::string_view name) {
    if (scopes_.back().kind != kClass) {
        lua_pop(L_, 1);
        throw std::logic_error("Registrar: " + std::string(name) + ": instance member outside of a class");
    }
    // Relies on the three instance slots having consecutive numbers, starting at kMethods.
    ++scopes_.back().members[slot - kMethods];
    lua_rawgeti(L_, scopes_.back().metatable, slot);
    lua_pushlstring(L_, name.data(), name.size());
    lua_pushvalue(L_, -3);
    lua_rawset(L_, -3);
    lua_pop(L_, 2);
}

void Registrar::SetStaticAccessor(bool getter, std::string_view name) {
    int t = scopes_.back().table;
    PushStaticMeta(L_, t);
    lua_rawgeti(L_, -1, getter ? 1 : 2);
    lua_pushlstring(L_, name.data(), name.size());
    // The stack now holds value, metatable, slot table and name, so the value is at -4.
    lua_pushvalue(L_, -4);
    lua_rawset(L_, -3);
    lua_pop(L_, 3);
}

void Registrar::SetConstructors(lua_CFunction byNew, lua_CFunction byCall) {
    if (scopes_.back().kind != kClass) throw std::logic_error("Registrar: Constructor outside of a class");
    if (Skipping()) {
        // A placeholder of a class made by T(...) answers calls, as the class's table will.
        // (Placeholders made after the first already have it.)
        lazy::ClassRecord* record = scopes_.back().lazy;
        if (record && record->construct != byCall) {
            record->construct = byCall;
            lazy::MakeCallable(L_, scopes_.back().table, byCall);
        }
        return;
    }
    int t = scopes_.back().table;
    // Two functions are needed because the arguments differ: T.New(...) passes them from index 1,
    // while T(...) goes through __call, which puts the class table first and the arguments from
    // index 2.
    lua_pushcfunction(L_, byNew);
    lua_setfield(L_, t, "New");
    PushStaticMeta(L_, t);
    lua_pushcfunction(L_, byCall);
    lua_setfield(L_, -2, "__call");
    lua_pop(L_, 1);
}

}  // namespace luab
