/*
 * Keeps a Lua function reachable from C++ by storing it in its state's registry under a reference
 * number. FromStack creates the entry, Push fetches the function by number, and Dispose, run at
 * the latest by the destructor, gives the number back.
 */
#include "platform/lua/LuaFunction.h"

#include "platform/engine/Log.h"

namespace luab {

LuaFunction::LuaFunction(std::shared_ptr<StateCore> core, int reference, std::string name)
    : core_(std::move(core)), ref_(reference), name_(std::move(name)) {}

LuaFunction::~LuaFunction() {
    Dispose();
}

std::shared_ptr<LuaFunction> LuaFunction::FromStack(lua_State* L, int index, std::string name) {
    if (lua_type(L, index) != LUA_TFUNCTION) ThrowTypeError(L, index, "function");
    StateCore* core = StateCore::From(L);
    if (!core || !core->alive()) throw ScriptError("function of a Lua state not managed by the binding");
    if (name.empty()) {
        lua_Debug ar;
        // The ">" option makes lua_getinfo pop the function it describes, so it gets a copy. The
        // stack height is then unchanged and a negative index still holds.
        lua_pushvalue(L, index);
        if (lua_getinfo(L, ">S", &ar))
            name = std::string("function@") + ar.short_src + ":" + std::to_string(ar.linedefined);
        else
            name = "function";
    }
    lua_pushvalue(L, index);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<LuaFunction>(core->shared_from_this(), ref, std::move(name));
}

void LuaFunction::Dispose() {
    // In a dead state there is nothing to unreference, so the number is just forgotten. LUA_NOREF
    // makes a second Dispose harmless.
    if (ref_ > 0 && core_ && core_->alive() && core_->L()) luaL_unref(core_->L(), LUA_REGISTRYINDEX, ref_);
    ref_ = LUA_NOREF;
}

bool LuaFunction::Push(lua_State* L) const {
    // Reference numbers belong to one registry; the same number in another state could name a
    // different value.
    if (!IsAlive() || StateCore::From(L) != core_.get()) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    return true;
}

bool LuaFunction::CanCall() const {
    if (ref_ <= 0) {
        eng::Log::Warning("Lua function " + name_ + " called after it was released; call ignored");
        return false;
    }
    if (!core_ || !core_->alive()) {
        eng::Log::Warning("Lua function " + name_ + " called after its Lua state was disposed; call ignored");
        return false;
    }
    return true;
}

std::shared_ptr<LuaFunction> Stack<std::shared_ptr<LuaFunction>>::Get(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return nullptr;
    return LuaFunction::FromStack(L, index);
}

void Stack<std::shared_ptr<LuaFunction>>::Push(lua_State* L, const std::shared_ptr<LuaFunction>& f) {
    // The nil fallback keeps it at exactly one pushed value, so later arguments stay in position.
    if (!f || !f->Push(L)) lua_pushnil(L);
}

}  // namespace luab
