// Classes registered on first use (Registrar::Lazy). A state gets, for each class of a lazy unit, an empty
// table under the class's name (a placeholder: the class table itself, filled in place) whose metatable
// builds the class the first time the table is read, written or called; an instance of the class pushed first
// builds it too. Building runs the unit's function again with only that class's registrations taking effect.
//
// Process-wide: the units and, by qualified name, which units register each class. Per state (in the
// registry): the placeholders not built yet, found by their table and by their ClassInfo.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

namespace luab {

class Registrar;
struct ClassInfo;

namespace lazy {

// A registration function and the namespace it is called in ("" for the global table).
struct Unit {
    void (*build)(Registrar&);
    std::string ns;
};

// A class (or static class) that lazy units register.
struct ClassRecord {
    std::string qualified;
    const ClassInfo* cls = nullptr;     // instance classes only
    lua_CFunction construct = nullptr;  // T(...): the constructor, which its placeholder answers calls with
    std::vector<const Unit*> units;     // in the order they first registered it
    int statics = 0;  // members of its table when last built: the size of the next placeholder
};

const Unit* InternUnit(void (*build)(Registrar&), const std::string& ns);
ClassRecord& RecordOf(const std::string& qualified);

// Pushes a new placeholder for rec, recorded in the state as not built.
void PushPlaceholder(lua_State* L, ClassRecord& rec);
// The record of the placeholder at index, or nullptr when it is no placeholder (or built already).
ClassRecord* PlaceholderRecord(lua_State* L, int index);
// Gives the placeholder at index a metatable that answers calls with call (its class's constructor).
void MakeCallable(lua_State* L, int index, lua_CFunction call);
// Builds the class of the placeholder at index; nothing when it is built already. May throw.
void Build(lua_State* L, int index);
// Builds cls when the state holds it as a placeholder; true when it did. May throw.
bool BuildClass(lua_State* L, const ClassInfo* cls);

}  // namespace lazy
}  // namespace luab
