/*
 * Keeps one process-wide list of enabled canvases, which ActiveCanvases filters into raw pointers.
 * Enabling and disabling a canvas also prune dead handles, so the list needs no separate cleanup.
 */
#include "platform/engine/Canvas.h"

#include <algorithm>

#include "platform/engine/Handle.h"

namespace eng {

namespace {

// Enabled canvases; handles, so a canvas destroyed without OnDisable still reads as gone.
std::vector<Handle<Canvas>>& Registry() {
    static std::vector<Handle<Canvas>> canvases;
    return canvases;
}

}  // namespace

void Canvas::OnEnable() {
    auto& reg = Registry();
    std::erase_if(reg, [](const Handle<Canvas>& h) { return !h; });
    if (std::find(reg.begin(), reg.end(), Handle<Canvas>(this)) == reg.end()) reg.emplace_back(this);
}

void Canvas::OnDisable() {
    std::erase_if(Registry(), [this](const Handle<Canvas>& h) { return !h || h.Get() == this; });
}

std::vector<Canvas*> Canvas::ActiveCanvases() {
    std::vector<Canvas*> out;
    // The state is tested again because it already reads false before OnDisable takes the canvas
    // off the list.
    for (const auto& h : Registry())
        if (Canvas* c = h.Get(); c && c->isActiveAndEnabled()) out.push_back(c);
    return out;
}

}  // namespace eng
