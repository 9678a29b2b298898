// ClientTag: marks its scene object as client-side. Scene set-up or game code reads the marker and its
// setting; nothing in this system does.
#pragma once

#include "platform/engine/Component.h"

namespace Framework {

class ClientTag : public eng::Component {
  public:
    bool colliderTrigger = true;
};

}  // namespace Framework
