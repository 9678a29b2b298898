/*
 * Creates one client instance by class name, at Awake or at a later InitClientInstance call, and
 * forwards engine events to the callback fields.
 */
#include "adapters/PPMonoBehaviourAdapter.h"

void PPMonoBehaviourAdapter::InitClientInstance(const std::string& clsName) {
    if (!Live("InitClientInstance")) return;
    ILClsName = clsName;
    // std::monostate marks that no instance exists yet, so a second call with another name changes
    // ILClsName but keeps the first instance.
    if (!clsName.empty() && std::holds_alternative<std::monostate>(_clientInstance)) CreateClientInstance();
}

void PPMonoBehaviourAdapter::Awake() {
    InitClientInstance(ILClsName);
}

void PPMonoBehaviourAdapter::Start() {
    Fire(startAction, "Start");
}

void PPMonoBehaviourAdapter::Update() {
    Fire(updateAction, "Update");
}

void PPMonoBehaviourAdapter::FixedUpdate() {
    Fire(fixedUpdateAction, "FixedUpdate");
}

void PPMonoBehaviourAdapter::LateUpdate() {
    Fire(lateUpdateAction, "LateUpdate");
}

void PPMonoBehaviourAdapter::OnDestroy() {
    Fire(onDestroyAction, "OnDestroy");
    MarkAdapterDestroyed();
}
