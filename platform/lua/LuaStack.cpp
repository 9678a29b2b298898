#include "platform/lua/LuaStack.h"

#include <cstring>
#include <typeindex>
#include <unordered_map>

#include "platform/lua/LazyClasses.h"
#include "platform/lua/LuaBind.h"

namespace luab {

namespace {

// mt[1] of every class metatable; identifies userdata made by the binding.
char kClassMarker;
// Registry key of the one __eq function shared by all class metatables (Lua 5.1 compares objects with __eq
// only when both metamethods are the same value).
char kEqKey;

// Registrar::ClassSlot uses the same numbers 2, 3 and 4 to fill these tables, so a change here
// must be made there too.
enum Slot { kSlotMarker = 1, kSlotMethods = 2, kSlotGetters = 3, kSlotSetters = 4 };

// Links an engine object's exact C++ type to its class and to the function that pushes it as that
// class.
struct EngineClassEntry {
    const ClassInfo* cls;
    void (*push)(lua_State*, eng::Object*);
};

// The map is created on first use, so registration does not depend on the order of static
// initialisation. It is shared by all Lua states of the process.
std::unordered_map<std::type_index, EngineClassEntry>& EngineClasses() {
    static std::unordered_map<std::type_index, EngineClassEntry> map;
    return map;
}

// __index of instances: upvalue 1 methods, upvalue 2 property getters. Unknown keys read as nil.
int InstanceIndex(lua_State* L) {
    // Methods are looked up first and returned uncalled, so a method hides a getter of the same
    // name. A getter is called with the instance and its result returned.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1)) return 1;
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// __newindex of instances: upvalue 1 property setters.
int InstanceNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) {
        // A key that is neither a string nor a number is shown by its type name, since it has no
        // text form here.
        const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
        Holder* h = ToHolder(L, 1);
        luaL_where(L, 1);
        lua_pushfstring(L, "cannot set '%s' of %s: no such writable property", key,
                        h ? h->cls()->name.c_str() : "object");
        lua_concat(L, 2);
        return lua_error(L);
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

int HolderGc(lua_State* L) {
    if (Holder* h = ToHolder(L, 1)) {
        // Lua owns the memory block, so just the destructor runs. Taking the metatable away
        // afterwards makes ToHolder return null for this userdata, and a second __gc call does
        // nothing.
        h->~Holder();
        // A finalised userdata must never be read again (resurrection by other finalisers).
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
    return 0;
}

int HolderToString(lua_State* L) {
    Holder* h = ToHolder(L, 1);
    if (!h) {
        lua_pushstring(L, "object");
        return 1;
    }
    if (h->cls()->engineObject) {
        eng::Object* o = h->Object();
        if (!o) {
            lua_pushfstring(L, "%s: destroyed", h->cls()->name.c_str());
        } else {
            std::string name;
            // A name that throws is shown as empty, because an exception must not escape through
            // Lua's C frames.
            try {
                name = o->name();
            } catch (const std::exception&) {
            }
            lua_pushfstring(L, "%s(%s)", h->cls()->name.c_str(), name.c_str());
        }
    } else {
        lua_pushfstring(L, "%s: %p", h->cls()->name.c_str(), h->Get());
    }
    return 1;
}

int HolderEq(lua_State* L) {
    Holder* a = ToHolder(L, 1);
    Holder* b = ToHolder(L, 2);
    bool eq = false;
    if (a && b) {
        // Engine objects are equal when both are alive and the same object, so wrappers of two
        // destroyed objects never match. Other pairs compare the addresses they hold, which makes
        // separate userdata for one object equal.
        if (a->cls()->engineObject && b->cls()->engineObject)
            eq = a->Object() != nullptr && a->Object() == b->Object();
        else
            eq = a->Get() == b->Get();
    }
    lua_pushboolean(L, eq);
    return 1;
}

void PushSharedEq(lua_State* L) {
    // The address of kEqKey serves as a registry key that no other code can produce by accident.
    // The function is created once per Lua state and left on the stack.
    lua_pushlightuserdata(L, &kEqKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, &HolderEq);
    lua_pushlightuserdata(L, &kEqKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void CreateClassMetatable(lua_State* L, const ClassInfo* cls) {
    lua_createtable(L, 4, 6);
    lua_pushlightuserdata(L, &kClassMarker);
    lua_rawseti(L, -2, kSlotMarker);

    lua_createtable(L, 0, cls->memberHint[0]);  // methods
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, kSlotMethods);
    lua_createtable(L, 0, cls->memberHint[1]);  // getters
    lua_pushvalue(L, -1);
    lua_rawseti(L, -4, kSlotGetters);
    lua_pushcclosure(L, &InstanceIndex, 2);
    lua_setfield(L, -2, "__index");

    lua_createtable(L, 0, cls->memberHint[2]);  // setters
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, kSlotSetters);
    lua_pushcclosure(L, &InstanceNewIndex, 1);
    lua_setfield(L, -2, "__newindex");

    lua_pushcfunction(L, &HolderGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, &HolderToString);
    lua_setfield(L, -2, "__tostring");
    PushSharedEq(L);
    lua_setfield(L, -2, "__eq");
    lua_pushstring(L, cls->name.c_str());
    lua_setfield(L, -2, "__name");

    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

std::string ClassMismatch(lua_State* L, int index, const ClassInfo* want) {
    return want->name + " expected, got " + TypeNameAt(L, index);
}

}  // namespace

// For the binding's userdata the result points into the ClassInfo's name, so it must not be kept
// across a renaming of the class.
const char* TypeNameAt(lua_State* L, int index) {
    int t = lua_type(L, index);
    if (t == LUA_TNONE) return "no value";
    if (t == LUA_TUSERDATA)
        if (Holder* h = ToHolder(L, index)) return h->cls()->name.c_str();
    return lua_typename(L, t);
}

void ThrowTypeError(lua_State* L, int index, const char* expected) {
    throw ArgError(index, std::string(expected) + " expected, got " + TypeNameAt(L, index));
}

void detail::ThrowNotInteger(int index) {
    throw ArgError(index, "number has no integer representation");
}
void detail::ThrowOutOfRange(int index) {
    throw ArgError(index, "number out of range");
}

void PushClassMetatable(lua_State* L, const ClassInfo* cls) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) return;
        lua_pop(L, 1);
        // A class registered lazily is built when its first instance (or derived class) needs it.
        if (attempt > 0 || !lazy::BuildClass(L, cls)) break;
    }
    CreateClassMetatable(L, cls);
}

void RegisterEngineClass(const std::type_info& type, const ClassInfo* cls,
                         void (*push)(lua_State*, eng::Object*)) {
    // Registering a type again replaces its earlier entry.
    EngineClasses()[std::type_index(type)] = EngineClassEntry{cls, push};
}

void PushEngineObject(lua_State* L, eng::Object* object, const ClassInfo* staticClass,
                      void (*pushStatic)(lua_State*, eng::Object*)) {
    // This test must come before typeid below, which dereferences the object to read its dynamic
    // type.
    if (!object || !object->alive()) {
        lua_pushnil(L);
        return;
    }
    auto& map = EngineClasses();
    // The lookup matches the exact type. An object declared as a base but of a registered derived
    // type is pushed as the derived class; an unregistered type falls back to the static class,
    // even if a class between the two is registered.
    auto it = map.find(std::type_index(typeid(*object)));
    if (it != map.end() && it->second.cls != staticClass)
        it->second.push(L, object);
    else
        pushStatic(L, object);
}

// Userdata of other libraries can also have a metatable, so the marker's address decides. The
// index is used at the original stack height both times, which makes negative indices work.
Holder* ToHolder(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_rawgeti(L, -1, kSlotMarker);
    bool ours = lua_touserdata(L, -1) == &kClassMarker;
    lua_pop(L, 2);
    return ours ? static_cast<Holder*>(lua_touserdata(L, index)) : nullptr;
}

void* ToClassPointer(lua_State* L, int index, const ClassInfo* want, bool allowNil) {
    int t = lua_type(L, index);
    // A missing argument counts as nil, so trailing optional objects can be left out of a call.
    if (t == LUA_TNIL || t == LUA_TNONE) {
        if (allowNil) return nullptr;
        throw ArgError(index, ClassMismatch(L, index, want));
    }
    Holder* h = ToHolder(L, index);
    if (!h) throw ArgError(index, ClassMismatch(L, index, want));
    if (want->engineObject) {
        if (!h->cls()->engineObject) throw ArgError(index, ClassMismatch(L, index, want));
        // The wrapper may outlive the engine object. A destroyed one passes as null where nil is
        // allowed, and otherwise gets its own message instead of a type mismatch.
        eng::Object* o = h->Object();
        if (!o) {
            if (allowNil) return nullptr;
            throw ArgError(index, want->name + " expected, got a destroyed " + h->cls()->name);
        }
        void* p = want->fromObject(o);
        if (!p) throw ArgError(index, ClassMismatch(L, index, want));
        return p;
    }
    void* p = h->Get();
    const ClassInfo* c = h->cls();
    // Climbs from the actual class to the wanted one, converting the pointer at each step because
    // a base part may lie at another address than the whole object. An exact match takes no step;
    // reaching a class without a parent means the types are unrelated.
    while (c != want) {
        if (!c->parent || !c->toParent) throw ArgError(index, ClassMismatch(L, index, want));
        p = c->toParent(p);
        c = c->parent;
    }
    return p;
}

void PushErrorMessage(lua_State* L, const std::exception& e) {
    if (dynamic_cast<const LuaException*>(&e)) {
        // Already carries the position and traceback of the Lua code that failed.
        lua_pushstring(L, e.what());
        return;
    }
    std::string text;
    if (auto* arg = dynamic_cast<const ArgError*>(&e)) {
        int index = arg->index();
        const char* fname = "?";
        bool method = false;
        lua_Debug ar{};
        if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "n", &ar)) {
            if (ar.name) fname = ar.name;
            method = ar.namewhat && std::strcmp(ar.namewhat, "method") == 0;
        }
        // The name given at registration (upvalue 2 of bound functions, in the scope of upvalue 3) when the
        // call site has none.
        std::string qualified;
        if (!ar.name && lua_type(L, lua_upvalueindex(2)) == LUA_TSTRING) {
            fname = lua_tostring(L, lua_upvalueindex(2));
            if (lua_type(L, lua_upvalueindex(3)) == LUA_TSTRING) {
                qualified = std::string(lua_tostring(L, lua_upvalueindex(3))) + "." + fname;
                fname = qualified.c_str();
            }
        }
        if (method) --index;
        if (method && index == 0)
            text = std::string("calling '") + fname + "' on bad self (" + e.what() + ")";
        else
            text = "bad argument #" + std::to_string(index) + " to '" + fname + "' (" + e.what() + ")";
    } else {
        text = e.what();
    }
    luaL_where(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
}

// ---------------------------------------------------------------------------------------------------------

float detail::FieldNumber(lua_State* L, int index, const char* key, float fallback) {
    // Pushing the key shifts relative indices, so callers pass an absolute one. The raw read
    // ignores metatables, so inherited fields count as missing and yield the fallback.
    lua_pushstring(L, key);
    lua_rawget(L, index);
    float v = fallback;
    // Tests the type itself, so a numeric string such as "3" is rejected instead of being
    // converted.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        v = static_cast<float>(lua_tonumber(L, -1));
    } else if (!lua_isnil(L, -1)) {
        lua_pop(L, 1);
        throw ArgError(index, std::string("field '") + key + "' must be a number");
    }
    lua_pop(L, 1);
    return v;
}

namespace {
int AbsIndex(lua_State* L, int index) {
    // With three values on the stack, -1 becomes 3 + -1 + 1 = 3. Positive indices and
    // pseudo-indices do not depend on the height and pass unchanged.
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}
void SetNumberField(lua_State* L, const char* key, float v) {
    // Expects the target table on top; the number pushed over it moves the table to -2.
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}
}  // namespace

eng::Vector2 Stack<eng::Vector2>::Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) ThrowTypeError(L, index, "Vector2 table");
    int i = AbsIndex(L, index);
    return {detail::FieldNumber(L, i, "x", 0), detail::FieldNumber(L, i, "y", 0)};
}
void Stack<eng::Vector2>::Push(lua_State* L, const eng::Vector2& v) {
    lua_createtable(L, 0, 2);
    SetNumberField(L, "x", v.x);
    SetNumberField(L, "y", v.y);
}

eng::Vector3 Stack<eng::Vector3>::Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) ThrowTypeError(L, index, "Vector3 table");
    int i = AbsIndex(L, index);
    return {detail::FieldNumber(L, i, "x", 0), detail::FieldNumber(L, i, "y", 0),
            detail::FieldNumber(L, i, "z", 0)};
}
void Stack<eng::Vector3>::Push(lua_State* L, const eng::Vector3& v) {
    lua_createtable(L, 0, 3);
    SetNumberField(L, "x", v.x);
    SetNumberField(L, "y", v.y);
    SetNumberField(L, "z", v.z);
}

eng::Quaternion Stack<eng::Quaternion>::Get(lua_State* L, int index) {
    if (!lua_istable(L, index)) ThrowTypeError(L, index, "Quaternion table");
    int i = AbsIndex(L, index);
    // A missing w reads as 1 and the others as 0, so an empty table gives the identity rotation.
    return {detail::FieldNumber(L, i, "x", 0), detail::FieldNumber(L, i, "y", 0),
            detail::FieldNumber(L, i, "z", 0), detail::FieldNumber(L, i, "w", 1)};
}
void Stack<eng::Quaternion>::Push(lua_State* L, const eng::Quaternion& q) {
    lua_createtable(L, 0, 4);
    SetNumberField(L, "x", q.x);
    SetNumberField(L, "y", q.y);
    SetNumberField(L, "z", q.z);
    SetNumberField(L, "w", q.w);
}

eng::Value Stack<eng::Value>::Get(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TBOOLEAN:
            return eng::Value(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER: {
            lua_Number n = lua_tonumber(L, index);
            static const double kLimit = std::ldexp(1.0, 63);
            // Integral numbers within int64 become integers, so 3.0 is stored as 3 and 3.5 stays a
            // double. The upper bound excludes 2^63 itself, which the cast could not represent;
            // NaN and infinities also fail the test and stay doubles.
            if (n == std::floor(n) && n < kLimit && n >= -kLimit) return eng::Value(static_cast<int64_t>(n));
            return eng::Value(static_cast<double>(n));
        }
        case LUA_TSTRING: {
            size_t len;
            // The explicit length keeps zero bytes inside the string.
            const char* s = lua_tolstring(L, index, &len);
            return eng::Value(std::string(s, len));
        }
        case LUA_TUSERDATA:
            if (Holder* h = ToHolder(L, index); h && h->cls()->engineObject) {
                eng::Object* o = h->Object();
                // A destroyed engine object is read as nil. Userdata that does not wrap an engine
                // object falls through to the type error, as tables and functions do.
                return o ? eng::Value(o) : eng::Value();
            }
            break;
        default:
            break;
    }
    ThrowTypeError(L, index, "nil, boolean, number, string or engine object");
}

void Stack<eng::Value>::Push(lua_State* L, const eng::Value& v) {
    switch (v.type()) {
        case eng::Value::Type::Nil:
            lua_pushnil(L);
            break;
        case eng::Value::Type::Bool:
            lua_pushboolean(L, v.AsBool());
            break;
        case eng::Value::Type::Int:
            // Lua numbers are doubles, so integers beyond 2^53 may be rounded: 9007199254740993
            // arrives as 9007199254740992.
            lua_pushnumber(L, static_cast<lua_Number>(v.AsInt()));
            break;
        case eng::Value::Type::Double:
            lua_pushnumber(L, v.AsDouble());
            break;
        case eng::Value::Type::Text:
            Stack<std::string>::Push(L, v.AsText());
            break;
        case eng::Value::Type::Object:
            detail::PushPointer(L, v.AsObject().Get());
            break;
    }
}

}  // namespace luab
