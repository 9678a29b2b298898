// NormalBehaviorAdapter: stands in for a hot-fix class as an engine component.
//
// When the component is created (Awake) it makes, by the network manager's mode, a native server instance
// (ServerClsName, "Server.{0}" for a name without a dot; not in a client-only process) and then a client
// instance through HotFixFunctionHelper (ILClsName; not in a server-only process). Each constructor gets
// (scene object, adapter). A server class that does not resolve fails the creation with
// std::invalid_argument (the engine logs it) and no client instance is made either. Without a network manager
// the process counts as offline: both instances, and an info line says so.
//
// Engine events go to the callback fields the instances set: Start -> startAction, Update -> updateAction,
// FixedUpdate -> fixedUpdateAction, LateUpdate -> lateUpdateAction, OnDestroy -> onDestroyAction; an empty
// field does nothing. After calling a set onDestroyAction both instance references are cleared (without one,
// nothing is cleared).
#pragma once

#include <string>
#include <vector>

#include "adapters/HotFixAdapterBase.h"

class NormalBehaviorAdapter : public eng::Component, public HotFixAdapterBase {
  public:
    NormalBehaviorAdapter() = default;
    // With the class names set before the creation step (AddComponent<NormalBehaviorAdapter>(il, server)).
    NormalBehaviorAdapter(std::string ilClsName, std::string serverClsName) {
        ILClsName = std::move(ilClsName);
        ServerClsName = std::move(serverClsName);
    }

    // Values set with the component, for the instances to read.
    std::vector<std::string> data;

    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnDestroy() override;

  protected:
    const char* AdapterName() const override { return "NormalBehaviorAdapter"; }
    eng::Component& Self() override { return *this; }
};
