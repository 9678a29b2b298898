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

#include "adapters/ComponentAdapter.h"

class NormalBehaviorAdapter : public ComponentAdapter<eng::Component> {
  public:
    using ComponentAdapter::ComponentAdapter;

    // Values set with the component, for the instances to read.
    std::vector<std::string> data;

  protected:
    const char* AdapterName() const override { return "NormalBehaviorAdapter"; }
};
