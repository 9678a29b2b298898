// DelegateFactory: turns Lua functions into C++ callbacks (std::function).
//
// Wherever a bound function takes a std::function<R(A...)>, a Lua function is accepted (nil gives an empty
// std::function). The callback holds a LuaFunction handle, so it is tied to the state's liveness:
//   - called while the state lives: converts the arguments, calls the Lua function, converts the result;
//   - a Lua error inside the call is thrown to the caller of the std::function as LuaException;
//   - called after the state was disposed: logs a warning and does nothing (returns R{}).
// Any signature works through the templates. Init() additionally registers the callback shapes the SDK uses
// by name (for code that picks the shape at run time); it may be called any number of times.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lua/LuaFunction.h"

namespace luab {

class DelegateFactory {
  public:
    using Maker = std::function<std::any(std::shared_ptr<LuaFunction>)>;

    // Registers the named shapes: "Action", "Action<bool,string>", "Action<string>", "Action<string,string>",
    // "Action<int>", "Action<bool>", "Action<GameObject>". Idempotent.
    static void Init();
    static bool IsInited();

    template <class Sig>
    static std::function<Sig> Create(std::shared_ptr<LuaFunction> fn);

    template <class Sig>
    static void Register(const std::string& shape) {
        Register(shape, [](std::shared_ptr<LuaFunction> fn) { return std::any(Create<Sig>(std::move(fn))); });
    }
    static void Register(const std::string& shape, Maker maker);
    // A std::function of the named shape wrapped in std::any; throws std::invalid_argument for an unknown
    // shape.
    static std::any Create(const std::string& shape, std::shared_ptr<LuaFunction> fn);
    static bool Has(const std::string& shape);
    static std::vector<std::string> Shapes();
};

template <class Sig>
struct DelegateCall;
template <class R, class... A>
struct DelegateCall<R(A...)> {
    static std::function<R(A...)> Make(std::shared_ptr<LuaFunction> fn) {
        return [fn = std::move(fn)](A... args) -> R {
            if constexpr (std::is_void_v<R>)
                fn->Call(args...);
            else
                return fn->template Invoke<R>(args...);
        };
    }
};

template <class Sig>
std::function<Sig> DelegateFactory::Create(std::shared_ptr<LuaFunction> fn) {
    if (!fn) return {};
    return DelegateCall<Sig>::Make(std::move(fn));
}

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    static std::function<R(A...)> Get(lua_State* L, int index) {
        if (lua_isnoneornil(L, index)) return {};
        return DelegateFactory::Create<R(A...)>(LuaFunction::FromStack(L, index));
    }
    // A C++ callback pushed to Lua becomes a callable Lua function.
    static void Push(lua_State* L, const std::function<R(A...)>& f);
};

}  // namespace luab

#include "platform/lua/LuaBind.h"

template <class R, class... A>
void luab::Stack<std::function<R(A...)>>::Push(lua_State* L, const std::function<R(A...)>& f) {
    if (!f)
        lua_pushnil(L);
    else
        PushFunction(L, f);
}
