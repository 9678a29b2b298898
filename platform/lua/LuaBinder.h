// LuaBinder: registers the wrappers of the platform's classes, and those added by later layers, with a state.
//
// Bind(state) registers, in the global table: GameObject, Component, Transform, LuaLooper, Time, Debug
// (Log, LogWarning, LogError; print writes to Debug.Log), ByteBuffer, LuaConst, and the functions Destroy,
// DestroyImmediate, DontDestroyOnLoad and IsNull; then calls every binder added with Add, in the order added.
// A layer above the platform (the SDK) adds its own:
//   LuaBinder::Add("KorMGSDK", [](luab::Registrar& reg) { reg.BeginNamespace("Kor.KorMGSDK")...; });
#pragma once

#include <functional>
#include <string>

#include "platform/lua/LuaRegistrar.h"

namespace luab {

class LuaState;

class LuaBinder {
  public:
    using Binder = std::function<void(Registrar&)>;

    static void Bind(LuaState& state);
    // Adds (or, for a name already added, replaces) a binder run by every later Bind.
    static void Add(const std::string& name, Binder binder);
    static void Remove(const std::string& name);

    // The platform's own wrappers (part of Bind; their classes are registered lazily, see LuaRegistrar.h).
    static void BindEngine(Registrar& reg);
    static void BindEngineClasses(Registrar& reg);
    static void BindByteBuffer(Registrar& reg);
    static void BindLuaConst(Registrar& reg);
};

}  // namespace luab
