/*
 * Passes its own scene object to DontDestroyOnLoad during Awake.
 */
#include "util/DonDestroy.h"

#include "platform/engine/GameObject.h"

void DonDestroy::Awake() {
    eng::DontDestroyOnLoad(gameObject());
}
