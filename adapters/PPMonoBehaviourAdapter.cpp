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

void PPMonoBehaviourAdapter::OnDestroy() {
    Fire(onDestroyAction, "OnDestroy");
    MarkAdapterDestroyed();
}
