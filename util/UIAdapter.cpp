/*
 * Chooses a canvas scaler's match weight by comparing the screen's aspect ratio with the reference
 * one. Awake looks up the canvas and scaler, then Start runs Init, which looks for the scaler
 * again among descendants too. The weight is set only when Init runs, so a later change of screen
 * size needs another Init.
 */
#include "util/UIAdapter.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Screen.h"

void UIAdapter::Awake() {
    _canvas = eng::Handle<eng::Canvas>(GetComponent<eng::Canvas>());
    _canvasScaler = eng::Handle<eng::CanvasScaler>(GetComponent<eng::CanvasScaler>());
}

void UIAdapter::Start() {
    Init();
}

float UIAdapter::MatchFor(float refW, float refH, float w, float h, bool expand) {
    if (refW < refH) {
        // A 720x1280 reference on a 1080x2400 screen is taller (2.22 > 1.78): without expand the
        // weight is 0, scaling by 1.5 to 1080x1920, which fits.
        const bool taller = h / w > refH / refW;
        return expand ? (taller ? 1.0f : 0.0f) : (taller ? 0.0f : 1.0f);
    }
    const bool wider = w / h > refW / refH;
    return expand ? (wider ? 0.0f : 1.0f) : (wider ? 1.0f : 0.0f);
}

void UIAdapter::Init() {
    _canvasScaler = eng::Handle<eng::CanvasScaler>(GetComponentInChildren<eng::CanvasScaler>(true));
    eng::CanvasScaler* scaler = _canvasScaler.Get();
    if (!scaler) {
        eng::Log::Warning("UIAdapter on " + name() + ": no canvas scaler to fit");
        return;
    }
    const eng::Vector2 ref = scaler->referenceResolution;
    scaler->matchWidthOrHeight = MatchFor(ref.x, ref.y, static_cast<float>(eng::Screen::width()),
                                          static_cast<float>(eng::Screen::height()), expand);
}

void UIAdapter::SetDepth(int32_t depth) {
    // Does nothing before Awake or without a canvas.
    if (eng::Canvas* c = _canvas.Get()) c->sortingOrder = depth;
}

void UIAdapter::SetRenderMode(eng::RenderMode mode) {
    if (eng::Canvas* c = _canvas.Get()) c->renderMode = mode;
}

void UIAdapter::SetReSolution(eng::Vector2 resolution) {
    _canvasScaler = eng::Handle<eng::CanvasScaler>(GetComponent<eng::CanvasScaler>());
    if (eng::CanvasScaler* scaler = _canvasScaler.Get()) scaler->referenceResolution = resolution;
}
