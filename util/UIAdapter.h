// UIAdapter: fits a UI canvas to the screen's aspect ratio and lets game code set the canvas's depth, render
// mode and reference resolution.
//
// Before its first frame the adapter takes the first canvas scaler of its object or its descendants and sets
// the scaler's width-or-height match to 0 (scale by width) or 1 (scale by height): without expand the whole
// reference layout stays on the screen (it is scaled by the dimension in which the screen is relatively
// smaller); with expand the layout covers the whole screen. One adapter per canvas object; the canvas and
// scaler are not owned. Main thread only.
#pragma once

#include "platform/engine/Canvas.h"
#include "platform/engine/CanvasScaler.h"
#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"

class UIAdapter : public eng::Component {
  public:
    bool expand = false;

    void Awake() override;
    void Start() override;

    // The aspect fit described above; logs a warning and does nothing without a scaler.
    void Init();
    // The canvas's sorting order.
    void SetDepth(int32_t depth);
    void SetRenderMode(eng::RenderMode mode);
    // Looks the scaler up again on this object; if there is one, sets its reference resolution (width,
    // height). The match weight is not recomputed.
    void SetReSolution(eng::Vector2 resolution);

    // The match weight for a reference resolution on a screen, both in pixels (the table of Init).
    static float MatchFor(float refW, float refH, float w, float h, bool expand);

    eng::CanvasScaler* canvasScaler() const { return _canvasScaler.Get(); }
    eng::Canvas* canvas() const { return _canvas.Get(); }

  private:
    eng::Handle<eng::CanvasScaler> _canvasScaler;
    eng::Handle<eng::Canvas> _canvas;
};
