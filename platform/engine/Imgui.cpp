/*
 * Lays out GUI elements while the caller's code runs and records them as draw commands, matching a
 * queued click or scroll against them. One shared state holds the command list and a stack of open
 * containers; each new element takes its rectangle from the top container. Injected input waits in
 * pending fields until BeginFrame moves it into the pass, so it must be injected before the pass
 * that should see it. The list outlives EndFrame, which is what lets ClickButton look up a button
 * drawn earlier.
 */
#include "platform/engine/Imgui.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/engine/Log.h"

namespace eng {

namespace {

enum class ContainerKind { Area, Horizontal, Scroll };

struct Container {
    ContainerKind kind = ContainerKind::Area;
    Rect rect;  // the container's own rectangle (a horizontal group: its row)
    Rect clip;  // where its elements take clicks
    // Top of the next row in screen coordinates; it starts above the container's rectangle when a
    // scroll view is scrolled down.
    float cursorY = 0;
    int columns = 1;
    int placed = 0;
};

struct GuiState {
    bool inFrame = false;
    std::vector<GuiCommand> list;
    std::vector<Container> stack;
    // Input is held twice so that a click injected while a pass runs cannot reach the buttons
    // still to be drawn in it.
    std::optional<Vector2> pendingClick, click;
    Vector2 pendingScroll, scroll;
    bool scrollTaken = false;
};

GuiState& State() {
    static GuiState state;
    return state;
}

// Rectangles that do not overlap give zero width or height, and since Contains excludes the right
// and bottom edges, such a clip takes no clicks.
Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool Usable(const char* what) {
    auto& s = State();
    if (!s.inFrame) {
        Log::Error(std::string("Gui.") + what + " outside a GUI pass ignored");
        return false;
    }
    if (s.stack.empty()) {
        Log::Error(std::string("Gui.") + what + " outside an area ignored");
        return false;
    }
    return true;
}

// The next element's rectangle and the rectangle where it takes clicks.
std::pair<Rect, Rect> NextRect() {
    Container& c = State().stack.back();
    if (c.kind == ContainerKind::Horizontal) {
        // Tested with equality, so a group logs this once, at its first extra element, however
        // many follow.
        if (c.placed == c.columns) Log::Error("Gui: more elements than columns in a horizontal group");
        float w = (c.rect.width - Gui::kSpacing * static_cast<float>(c.columns - 1)) /
                  static_cast<float>(c.columns);
        // For example, a 200 wide row at x 10 with 2 columns gives w = (200 - 2) / 2 = 99 and
        // elements at x 10 and 111.
        Rect r{c.rect.x + static_cast<float>(c.placed) * (w + Gui::kSpacing), c.rect.y, w, Gui::kRowHeight};
        ++c.placed;
        return {r, c.clip};
    }
    Rect r{c.rect.x, c.cursorY, c.rect.width, Gui::kRowHeight};
    c.cursorY += Gui::kRowHeight + Gui::kSpacing;
    return {r, c.clip};
}

// Only the innermost container can be closed: EndArea while a horizontal group is open is refused
// and leaves both open.
bool Close(ContainerKind kind, const char* what) {
    auto& s = State();
    if (!s.inFrame || s.stack.empty() || s.stack.back().kind != kind) {
        Log::Error(std::string("Gui.") + what + " without its Begin ignored");
        return false;
    }
    s.stack.pop_back();
    return true;
}

const char* KindName(GuiCommandKind kind) {
    switch (kind) {
        case GuiCommandKind::BeginArea:
            return "BeginArea";
        case GuiCommandKind::EndArea:
            return "EndArea";
        case GuiCommandKind::Label:
            return "Label";
        case GuiCommandKind::Button:
            return "Button";
        case GuiCommandKind::BeginScrollView:
            return "BeginScrollView";
        case GuiCommandKind::EndScrollView:
            return "EndScrollView";
    }
    return "?";
}

}  // namespace

std::string Describe(const GuiCommand& command) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s (%g, %g, %g, %g)", KindName(command.kind), command.rect.x,
                  command.rect.y, command.rect.width, command.rect.height);
    // The label is appended outside the fixed buffer, so a long text is not cut off.
    std::string out = buf;
    if (!command.text.empty()) out += " \"" + command.text + "\"";
    if (command.kind == GuiCommandKind::BeginScrollView) {
        std::snprintf(buf, sizeof buf, " scroll (%g, %g)", command.scroll.x, command.scroll.y);
        out += buf;
    }
    return out;
}

void Gui::BeginFrame() {
    auto& s = State();
    if (s.inFrame) {
        Log::Error("Gui.BeginFrame inside a GUI pass: the running pass is ended first");
        EndFrame();
    }
    s.inFrame = true;
    s.list.clear();
    s.stack.clear();
    s.click = std::exchange(s.pendingClick, std::nullopt);
    s.scroll = std::exchange(s.pendingScroll, Vector2{});
    s.scrollTaken = false;
}

void Gui::EndFrame() {
    auto& s = State();
    if (!s.inFrame) return;
    if (!s.stack.empty()) {
        Log::Error("Gui.EndFrame: " + std::to_string(s.stack.size()) + " unclosed group(s) closed");
        s.stack.clear();
    }
    s.inFrame = false;
    s.click.reset();
}

bool Gui::InFrame() {
    return State().inFrame;
}

const std::vector<GuiCommand>& Gui::DrawList() {
    return State().list;
}

void Gui::BeginArea(const Rect& rect) {
    auto& s = State();
    if (!s.inFrame) {
        Log::Error("Gui.BeginArea outside a GUI pass ignored");
        return;
    }
    // A nested area keeps its own screen rectangle and does not move the parent's cursor; only its
    // clickable part is narrowed to the parent's.
    Rect clip = s.stack.empty() ? rect : Intersect(rect, s.stack.back().clip);
    s.stack.push_back({ContainerKind::Area, rect, clip, rect.y, 1, 0});
    s.list.push_back({GuiCommandKind::BeginArea, rect, {}, {}});
}

void Gui::EndArea() {
    if (Close(ContainerKind::Area, "EndArea")) State().list.push_back({GuiCommandKind::EndArea, {}, {}, {}});
}

void Gui::BeginHorizontal(int columns) {
    if (!Usable("BeginHorizontal")) return;
    auto [row, clip] = NextRect();
    // The row was taken from the parent before this push, because NextRect works on the top of the
    // stack. At least one column is kept, since NextRect divides by the count.
    State().stack.push_back({ContainerKind::Horizontal, row, clip, row.y, std::max(columns, 1), 0});
}

void Gui::EndHorizontal() {
    Close(ContainerKind::Horizontal, "EndHorizontal");
}

Vector2 Gui::BeginScrollView(Vector2 scrollPosition) {
    if (!Usable("BeginScrollView")) return scrollPosition;
    auto& s = State();
    Container& parent = s.stack.back();
    // In an area at y 0 and 100 high, two rows leave the cursor at 44, so the view is 56 high.
    // Rows that already overran the area leave a height of zero.
    Rect view{parent.rect.x, parent.cursorY, parent.rect.width,
              std::max(0.0f, parent.rect.y + parent.rect.height - parent.cursorY)};
    parent.cursorY = parent.rect.y + parent.rect.height;
    Vector2 pos = scrollPosition;
    if (!s.scrollTaken) {
        pos = pos + s.scroll;
        s.scrollTaken = true;
    }
    // No upper limit is applied, as the content has not been laid out yet. The position is not
    // remembered between passes, so the caller has to pass the returned value back in.
    pos = {std::max(0.0f, pos.x), std::max(0.0f, pos.y)};
    s.list.push_back({GuiCommandKind::BeginScrollView, view, {}, pos});
    // With the view at y 100 and a scroll of 30, the first row starts at 70 and ends above the
    // view; the second spans 92 to 112 and takes clicks only from 100 down.
    s.stack.push_back({ContainerKind::Scroll, view, Intersect(view, parent.clip), view.y - pos.y, 1, 0});
    return pos;
}

void Gui::EndScrollView() {
    if (Close(ContainerKind::Scroll, "EndScrollView"))
        State().list.push_back({GuiCommandKind::EndScrollView, {}, {}, {}});
}

void Gui::Label(std::string_view text) {
    if (!Usable("Label")) return;
    auto [r, clip] = NextRect();
    State().list.push_back({GuiCommandKind::Label, r, std::string(text), {}});
}

bool Gui::Button(std::string_view text) {
    if (!Usable("Button")) return false;
    auto& s = State();
    auto [r, clip] = NextRect();
    s.list.push_back({GuiCommandKind::Button, r, std::string(text), {}});
    if (s.click && r.Contains(*s.click) && clip.Contains(*s.click)) {
        // Using the click up here means that of two overlapping buttons the one drawn first gets
        // it.
        s.click.reset();
        return true;
    }
    return false;
}

void Gui::InjectClick(Vector2 screenPoint) {
    State().pendingClick = screenPoint;
}

// With duplicate labels the first one drawn is chosen. True means only that a click was queued:
// the button must be drawn there again, with its centre inside the clip, to receive it.
bool Gui::ClickButton(std::string_view label) {
    for (const auto& c : State().list) {
        if (c.kind == GuiCommandKind::Button && c.text == label) {
            InjectClick(c.rect.center());
            return true;
        }
    }
    return false;
}

void Gui::InjectScroll(Vector2 delta) {
    // Scrolls add up until the next pass, whereas a second click replaces the first.
    State().pendingScroll = State().pendingScroll + delta;
}

void Gui::Reset() {
    State() = GuiState{};
}

}  // namespace eng
