/*
 * Derives a canvas's scale from the ratios of screen size to reference size; currentScaleFactor
 * only feeds the present screen into ScaleFactorFor.
 */
#include "platform/engine/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Screen.h"

namespace eng {

float CanvasScaler::ScaleFactorFor(float screenWidth, float screenHeight) const {
    if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
    // Written as negated comparisons so that NaN is rejected too; the division and the logarithms
    // below need positive sizes.
    if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0) || !(screenWidth > 0) ||
        !(screenHeight > 0))
        return 1;
    const float byWidth = screenWidth / referenceResolution.x;
    const float byHeight = screenHeight / referenceResolution.y;
    switch (screenMatchMode) {
        case ScreenMatchMode::Expand:
            return std::min(byWidth, byHeight);
        case ScreenMatchMode::Shrink:
            return std::max(byWidth, byHeight);
        case ScreenMatchMode::MatchWidthOrHeight:
            break;
    }
    const float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // For 1600x600 on an 800x600 reference the ratios are 2 and 1; at t = 0.5 their logs 1 and 0
    // blend to 0.5, giving about 1.41.
    const float logWeighted = std::log2(byWidth) * (1 - t) + std::log2(byHeight) * t;
    return std::exp2(logWeighted);
}

float CanvasScaler::currentScaleFactor() const {
    return ScaleFactorFor(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
}

}  // namespace eng
