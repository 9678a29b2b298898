// DonDestroy: keeps its scene object (the root of its hierarchy) alive across scene changes, from the moment
// the component is created.
#pragma once

#include "platform/engine/Component.h"

class DonDestroy : public eng::Component {
  public:
    void Awake() override;
};
