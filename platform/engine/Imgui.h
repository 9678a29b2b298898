// Immediate-mode GUI: areas, rows, buttons, labels and scroll views, laid out while the drawing code runs.
//
// A GUI pass is one call of Gui::BeginFrame, the drawing code, and Gui::EndFrame. Every element adds one
// command to the frame's draw list (DrawList()), with the screen rectangle it was given, so that tests and
// the mock host can read exactly what a pass drew. Nothing is rendered here: a renderer, when there is one,
// walks the list.
//
// Layout: an area (BeginArea) fixes a rectangle in screen coordinates (x to the right, y down, in points).
// Inside it elements stack vertically, each kRowHeight high and as wide as the area, kSpacing apart. A
// horizontal group (BeginHorizontal(columns)) takes one row and shares its width equally among `columns`
// elements placed side by side, kSpacing apart; elements past that number are placed on the same row past
// its right edge (and an error is logged). A scroll view takes the rest of the enclosing area's height; its
// content stacks inside it shifted up by the scroll position's y, and only the part inside the view takes
// clicks.
//
// Clicks: InjectClick(point) queues a click at a screen point for the next pass; the first button of that
// pass whose rectangle contains the point returns true, once. ClickButton(label) clicks the centre of the
// button with that label in the last finished pass's draw list (false when there is none). Scrolling:
// InjectScroll(delta) adds to the scroll position of the first scroll view of the next pass.
//
// Main thread only (like the rest of the engine). Calls outside a pass are logged as errors and ignored;
// unbalanced Begin/End pairs are closed by EndFrame with an error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/MathTypes.h"

namespace eng {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Vector2 center() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

enum class GuiCommandKind { BeginArea, EndArea, Label, Button, BeginScrollView, EndScrollView };

// One drawn element. `text` is the label of a label or button; `scroll` the position of a scroll view.
struct GuiCommand {
    GuiCommandKind kind = GuiCommandKind::Label;
    Rect rect;
    std::string text;
    Vector2 scroll;

    friend bool operator==(const GuiCommand& a, const GuiCommand& b) {
        return a.kind == b.kind && a.rect == b.rect && a.text == b.text && a.scroll == b.scroll;
    }
};

// "Button (10, 10, 98, 20) \"Find Servers\"": for test failure messages.
std::string Describe(const GuiCommand& command);

class Gui {
  public:
    static constexpr float kRowHeight = 20;
    static constexpr float kSpacing = 2;

    static void BeginFrame();
    static void EndFrame();
    static bool InFrame();
    // The commands of the pass that is running, or of the last finished one.
    static const std::vector<GuiCommand>& DrawList();

    static void BeginArea(const Rect& rect);
    static void EndArea();
    static void BeginHorizontal(int columns);
    static void EndHorizontal();
    // Returns the new scroll position (the given one plus any injected scroll, never below zero).
    static Vector2 BeginScrollView(Vector2 scrollPosition);
    static void EndScrollView();
    static void Label(std::string_view text);
    // True when a click of this pass landed on the button.
    static bool Button(std::string_view text);

    static void InjectClick(Vector2 screenPoint);
    static bool ClickButton(std::string_view label);
    static void InjectScroll(Vector2 delta);
    // Drops queued input and the draw list (tests).
    static void Reset();
};

}  // namespace eng
