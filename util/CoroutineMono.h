// CoroutineMono: the host component on which CoroutineHelper runs the routines of one group.
//
// It has no state of its own; its routines are the engine's routines of this component, so they pause while
// its object is inactive and end when the object is destroyed. Main thread only.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

class CoroutineMono : public eng::Component {
  public:
    // Starts the routine on this component (it runs to its first wait now) and returns the engine's handle of
    // the running routine; an empty routine starts nothing and gives an empty handle (the engine warns).
    eng::Coroutine DoCoroutine(eng::Routine couroutine);
    // The same for a step-wise enumerator (Lua and managed routines); a null one gives an empty handle.
    eng::Coroutine DoCoroutine(std::shared_ptr<eng::IEnumerator> couroutine);
};
