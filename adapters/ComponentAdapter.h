// ComponentAdapter<Engine>: the engine half that the component adapters share. The adapter is an Engine (an
// engine component, or one of the networking package's components) and a HotFixAdapterBase; its per-frame
// events go to the callback fields:
//   Awake       -> the instances by the network manager's mode (CreateInstancesByMode)
//   Start, Update, FixedUpdate, LateUpdate -> startAction, updateAction, fixedUpdateAction, lateUpdateAction
//   OnDestroy   -> onDestroyAction; after calling a set one both instance references are cleared (without
//                  one, nothing is cleared); the adapter counts as destroyed afterwards either way
// An empty field does nothing. An adapter with other creation or destruction rules overrides Awake or
// OnDestroy.
#pragma once

#include <string>

#include "adapters/HotFixAdapterBase.h"

template <class Engine>
class ComponentAdapter : public Engine, public HotFixAdapterBase {
  public:
    ComponentAdapter() = default;
    // With the class names set before the creation step (AddComponent<Adapter>(il, server)).
    ComponentAdapter(const std::string& ilClsName, const std::string& serverClsName) {
        ILClsName = ilClsName;
        ServerClsName = serverClsName;
    }

    void Awake() override { CreateInstancesByMode(); }
    void Start() override { Fire(startAction, "Start"); }
    void Update() override { Fire(updateAction, "Update"); }
    void FixedUpdate() override { Fire(fixedUpdateAction, "FixedUpdate"); }
    void LateUpdate() override { Fire(lateUpdateAction, "LateUpdate"); }
    void OnDestroy() override {
        if (onDestroyAction) {
            Fire(onDestroyAction, "OnDestroy");
            ClearInstances();
        }
        MarkAdapterDestroyed();
    }

  protected:
    eng::Component& Self() override { return *this; }
};
