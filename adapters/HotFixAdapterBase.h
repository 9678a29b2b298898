// What every component adapter shares: the two class names, the two instances, the five per-frame callback
// fields, and the calls into the instances.
//
// The client instance is made through HotFixFunctionHelper (a C# object in interpreted mode, a native
// instance in native mode); the server instance is always native, made from NativeTypeRegistry with the
// "Server.{0}" rule for a name without a dot. Both constructors get (the adapter's scene object, the
// adapter). In interpreted mode the adapter reaches C# as its managed face (the class of the same name in the
// SDK assembly), made by the face function the adapter's bindings set (SetManagedFace).
//
// Calls into the instances:
//   CallClient  HotFixFunctionHelper::DoFunction with the completed ILClsName; nothing without an instance
//   CallServer  the public method of that name on _serverType, invoked on _serverInstance; a class without
//               the method is skipped (nullopt); nothing without an instance
// Once the adapter has been destroyed (MarkAdapterDestroyed), Dropped(event) logs
// "<Adapter> on '<object>': <event> after the adapter was destroyed, dropped" and every later call into an
// instance is refused that way, whether or not the references were cleared.
//
// Main thread only. NetworkBehaviourLua (Lua classes) shares none of this: it has no instances.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/HotFixFunctionHelper.h"
#include "adapters/NativeTypeRegistry.h"
#include "platform/engine/Component.h"

class HotFixAdapterBase {
  public:
    // A managed face of an adapter component for interpreted-mode constructors and calls (set by the C#
    // bindings; empty: the adapter is passed as a plain engine object).
    using ManagedFaceFn = std::function<HotFixValue(eng::Component& adapter)>;

    virtual ~HotFixAdapterBase() = default;

    std::string ILClsName;
    std::string ServerClsName;

    std::function<void()> updateAction;
    std::function<void()> fixedUpdateAction;
    std::function<void()> onDestroyAction;
    std::function<void()> startAction;
    std::function<void()> lateUpdateAction;

    const HotFixValue& clientInstance() const { return _clientInstance; }
    const NativeInstance& ServerInstance() const { return _serverInstance; }
    const NativeClass* ServerType() const { return _serverType; }
    bool destroyed() const { return destroyed_; }

    // "Server.{0}" for a name without a dot, else the name itself.
    static std::string ServerClassName(std::string_view serverClsName);

    static void SetManagedFace(ManagedFaceFn face) { managedFace_ = std::move(face); }

    // "<adapter> (<ILClsName>) on '<object>', <event>": a callback of this adapter, for warnings.
    std::string CallbackLabel(std::string_view event);

  protected:
    // The adapter's kind for log lines ("NormalBehaviorAdapter") and its component.
    virtual const char* AdapterName() const = 0;
    virtual eng::Component& Self() = 0;

    // The creation steps: the server instance unless the manager's mode is client only, then the client
    // instance unless it is server only. A missing manager counts as offline (both), with an info line.
    void CreateInstancesByMode();
    // Resolves ServerClsName natively and makes _serverInstance (replacing an earlier one). An unknown class:
    // std::invalid_argument, nothing stored.
    void CreateServerInstance();
    // Makes _clientInstance from ILClsName through HotFixFunctionHelper (replacing an earlier one).
    void CreateClientInstance();

    HotFixValue CallClient(std::string_view method, const HotFixArgs* args = nullptr);
    std::optional<HotFixValue> CallServer(std::string_view method, const HotFixArgs* args = nullptr);
    // Calls a set callback field (nothing when empty, a warning when destroyed).
    void Fire(const std::function<void()>& action, const char* event);

    // False (and the warning) once the adapter was destroyed.
    bool Live(const char* event) const;
    void MarkAdapterDestroyed() { destroyed_ = true; }
    void ClearInstances();

    // The adapter itself as a constructor or call argument.
    HotFixValue AdapterValue();

    HotFixValue _clientInstance;
    NativeInstance _serverInstance;
    const NativeClass* _serverType = nullptr;

  private:
    bool destroyed_ = false;
    static inline ManagedFaceFn managedFace_;
};
