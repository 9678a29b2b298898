// ClientServerBothTag: marks its scene object as both client- and server-side. Scene set-up or game code
// reads the marker and its setting; nothing in this system does.
#pragma once

#include "platform/engine/Component.h"

namespace Framework {

class ClientServerBothTag : public eng::Component {
  public:
    bool colliderTrigger = true;
};

}  // namespace Framework
