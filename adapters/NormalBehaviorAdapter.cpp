/*
 * Forwards engine events to the callback fields, after Awake has created the instances that set
 * them.
 */
#include "adapters/NormalBehaviorAdapter.h"

void NormalBehaviorAdapter::Awake() {
    CreateInstancesByMode();
}

void NormalBehaviorAdapter::Start() {
    Fire(startAction, "Start");
}

void NormalBehaviorAdapter::Update() {
    Fire(updateAction, "Update");
}

void NormalBehaviorAdapter::FixedUpdate() {
    Fire(fixedUpdateAction, "FixedUpdate");
}

void NormalBehaviorAdapter::LateUpdate() {
    Fire(lateUpdateAction, "LateUpdate");
}

void NormalBehaviorAdapter::OnDestroy() {
    if (onDestroyAction) {
        Fire(onDestroyAction, "OnDestroy");
        ClearInstances();
    }
    // Runs whether or not a destroy callback was set.
    MarkAdapterDestroyed();
}
