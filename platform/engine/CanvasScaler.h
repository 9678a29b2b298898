// CanvasScaler: how a canvas's layout, made for a reference resolution, is scaled to the screen.
//
// In ScaleWithScreenSize mode with MatchWidthOrHeight, the scale factor blends the width ratio and the height
// ratio of screen to reference on a logarithmic scale: matchWidthOrHeight 0 scales by width, 1 by height,
// 0.5 lies between (the geometric mean). Expand takes the smaller ratio (the whole layout stays on the
// screen), Shrink the larger. ConstantPixelSize uses scaleFactor as it is set. The screen is Screen.h's,
// in pixels. Main thread only.
#pragma once

#include "platform/engine/Component.h"
#include "platform/engine/MathTypes.h"

namespace eng {

class CanvasScaler : public Component {
  public:
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

    ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // Width then height of the layout's reference screen, in pixels.
    Vector2 referenceResolution{800, 600};
    // 0 = scale by width, 1 = scale by height; clamped to [0, 1] when used.
    float matchWidthOrHeight = 0;
    // The factor of ConstantPixelSize.
    float scaleFactor = 1;

    // The factor that applies now on a screen of the given size (pixels).
    float ScaleFactorFor(float screenWidth, float screenHeight) const;
    // The same for the current screen.
    float currentScaleFactor() const;
};

}  // namespace eng
