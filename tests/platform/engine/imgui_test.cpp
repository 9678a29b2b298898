// The immediate-mode GUI: layout of areas, rows and scroll views, and injected clicks and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Imgui.h"

namespace {

using eng::Gui;
using eng::GuiCommandKind;

TEST(Imgui, ClicksLandOnTheButtonUnderThePointOnce) {
    Gui::Reset();
    // With buttons 20 high and gaps of 2, "a" covers y 0 to 20, the view starts at 22 and "b"
    // covers 22 to 42.
    auto pass = [](std::vector<std::string>& pressed) {
        Gui::BeginFrame();
        Gui::BeginArea({0, 0, 100, 60});
        if (Gui::Button("a")) pressed.push_back("a");
        Gui::BeginScrollView({0, 0});
        if (Gui::Button("b")) pressed.push_back("b");
        if (Gui::Button("c")) pressed.push_back("c");  // at y 44..64, below the view's bottom at 60
        Gui::EndScrollView();
        Gui::EndArea();
        Gui::EndFrame();
    };
    struct Case {
        eng::Vector2 point;
        std::vector<std::string> pressed;
    };
    // At y 61 the point is inside "c" but outside the view, so nothing is pressed. At y 21 it
    // falls into the gap, and x 150 lies right of the area.
    const std::vector<Case> cases = {
        {{50, 10}, {"a"}}, {{50, 30}, {"b"}}, {{50, 50}, {"c"}},
        {{50, 61}, {}},    {{50, 21}, {}},    {{150, 10}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> pressed;
        Gui::InjectClick(c.point);
        pass(pressed);
        pass(pressed);  // a click counts in one pass only
        EXPECT_EQ(pressed, c.pressed) << c.point.x << "," << c.point.y;
    }
    std::vector<std::string> pressed;
    EXPECT_FALSE(Gui::ClickButton("missing"));
    // The earlier passes have drawn "b", so its label can be found; the press itself shows in the
    // next pass.
    EXPECT_TRUE(Gui::ClickButton("b"));
    pass(pressed);
    EXPECT_EQ(pressed, std::vector<std::string>{"b"});
    Gui::Reset();
}

TEST(Imgui, RowsShareTheirWidthAndScrollViewsTakeTheRestOfTheArea) {
    Gui::Reset();
    Gui::BeginFrame();
    Gui::BeginArea({5, 5, 100, 100});
    Gui::BeginHorizontal(2);
    Gui::Button("l");
    Gui::Button("r");
    Gui::EndHorizontal();
    Gui::Label("below");
    Gui::InjectScroll({0, 5});  // for the next pass
    eng::Vector2 pos = Gui::BeginScrollView({0, 10});
    Gui::Button("in view");
    Gui::EndScrollView();
    Gui::EndArea();
    Gui::EndFrame();
    EXPECT_EQ(pos.y, 10);
    const auto& list = Gui::DrawList();
    // Area start, two buttons, label, view start, button and the two ends: the row adds no command
    // of its own.
    ASSERT_EQ(list.size(), 8u);
    // Two columns share a width of 100 with a gap of 2, so each gets 49 and the second starts at 5
    // + 49 + 2 = 56.
    EXPECT_EQ(list[1].rect, (eng::Rect{5, 5, 49, 20}));
    EXPECT_EQ(list[2].rect, (eng::Rect{56, 5, 49, 20}));
    EXPECT_EQ(list[3].rect, (eng::Rect{5, 27, 100, 20}));
    EXPECT_EQ(list[4].kind, GuiCommandKind::BeginScrollView);
    // The row ends at 25 and the label at 47, so the view runs from 49 to the area's bottom at
    // 105, a height of 56.
    EXPECT_EQ(list[4].rect, (eng::Rect{5, 49, 100, 56}));
    EXPECT_EQ(list[5].rect, (eng::Rect{5, 39, 100, 20}));  // shifted up by the scroll position

    Gui::BeginFrame();
    Gui::BeginArea({5, 5, 100, 100});
    // The scroll of 5 injected during the last pass is added to the 10 passed in.
    EXPECT_EQ(Gui::BeginScrollView({0, 10}).y, 15);
    Gui::EndScrollView();
    Gui::EndArea();
    Gui::EndFrame();

    // Calls outside a pass or an area do nothing.
    Gui::Label("outside");
    EXPECT_FALSE(Gui::Button("outside"));
    // Still the four commands of the last pass.
    EXPECT_EQ(Gui::DrawList().size(), 4u);
    Gui::Reset();
}

}  // namespace
