#include "adapters/DroppedCallback.h"

#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

std::string DroppedCallbackLabel(std::string_view component, const eng::Component& owner,
                                 std::string_view event) {
    std::string label(component);
    label.append(" on '").append(owner.gameObject() ? owner.gameObject()->name() : std::string("?"));
    label.append("', ").append(event);
    return label;
}

void WarnDroppedCallback(const std::string& label) {
    eng::Log::Warning("a hot-fix callback of a destroyed game was dropped: " + label);
}
