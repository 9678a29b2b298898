/*
 * These tests drive the UI helper components through the engine's public surface: build a small
 * scene, step the engine or feed it pointer moves and presses, then check what the component wrote
 * or which callbacks it made. The UIAdapter tests look at the scaler's match weight and the canvas
 * settings. The pointer tests share ButtonScene and record callbacks as strings in one vector, so
 * a single comparison covers both their number and their order. Screen size is process-wide state,
 * which is why the fixture saves and restores it.
 */
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/CanvasScaler.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Screen.h"
#include "tests/platform/engine/EngineFixture.h"
#include "util/PressedBtn.h"
#include "util/UIAdapter.h"
#include "util/UIPointEventHelper.h"

using namespace eng;

namespace {

class UIHelpersTest : public engtest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        oldW = Screen::width();
        oldH = Screen::height();
    }
    // The resolution is put back before the base teardown; otherwise the last size a test set
    // would carry over to the tests after it.
    void TearDown() override {
        Screen::SetResolution(oldW, oldH);
        EngineTest::TearDown();
    }
    int oldW = 0, oldH = 0;
};

TEST_F(UIHelpersTest, UIAdapterFitsTheReferenceLayoutToTheScreenAspect) {
    // One row: the reference layout, the screen size, and the match weight expected without and
    // with expand. Weight 0 scales by width, 1 by height.
    struct Case {
        const char* what;
        float refW, refH;
        int w, h;
        float weight, weightExpand;
    };
    for (const Case& c : {
             // Traced: by width the factor is 1080/1080 = 1 and the layout is 1080x1920, which
             // fits; by height it is 2400/1920 = 1.25 and the layout is 1350x2400, which covers
             // the screen. In the same-aspect rows both weights give the same factor, so those
             // rows pin only which weight is chosen on a tie.
             Case{"portrait ref, taller screen", 1080, 1920, 1080, 2400, 0, 1},
             Case{"portrait ref, wider screen", 1080, 1920, 1536, 2048, 1, 0},
             Case{"portrait ref, same aspect", 1080, 1920, 540, 960, 1, 0},
             Case{"landscape ref, wider screen", 1920, 1080, 2400, 1080, 1, 0},
             Case{"landscape ref, taller screen", 1920, 1080, 2048, 1536, 0, 1},
             Case{"landscape ref, same aspect", 1920, 1080, 960, 540, 0, 1},
             Case{"square ref, wide screen", 1000, 1000, 1600, 900, 1, 0},
             Case{"square ref, tall screen", 1000, 1000, 900, 1600, 0, 1},
             Case{"square ref, square screen", 1000, 1000, 700, 700, 0, 1},
         }) {
        for (bool expand : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (expand ? " (expand)" : ""));
            Screen::SetResolution(c.w, c.h);
            GameObject* go = GameObject::Create("Canvas");
            go->AddComponent<Canvas>();
            auto* scaler = go->AddComponent<CanvasScaler>();
            scaler->referenceResolution = {c.refW, c.refH};
            // Halfway, so neither expected weight is already in place and an adapter that wrote
            // nothing would fail.
            scaler->matchWidthOrHeight = 0.5f;
            auto* adapter = go->AddComponent<UIAdapter>();
            adapter->expand = expand;
            Engine::Step(0.02);  // Init runs before the first frame
            EXPECT_EQ(scaler->matchWidthOrHeight, expand ? c.weightExpand : c.weight);
            // Without expand the layout fits on the screen; with it, it covers the screen.
            const float factor = scaler->currentScaleFactor();
            if (expand) {
                // The half pixel of slack absorbs float rounding in the factor.
                EXPECT_GE(c.refW * factor, c.w - 0.5f);
                EXPECT_GE(c.refH * factor, c.h - 0.5f);
            } else {
                EXPECT_LE(c.refW * factor, c.w + 0.5f);
                EXPECT_LE(c.refH * factor, c.h + 0.5f);
            }
            // Each round builds its own Canvas, so the engine is reset before the next one.
            Engine::Reset();
        }
    }
}

TEST_F(UIHelpersTest, UIAdapterInitTakesTheScalerOfADescendantAndTheSettersReachTheCanvas) {
    GameObject* go = GameObject::Create("Canvas");
    auto* canvas = go->AddComponent<Canvas>();
    GameObject* child = GameObject::Create("Scaled");
    child->transform()->SetParent(go->transform());
    // The scaler sits on the child only, so Init has to search below the adapter's own object to
    // find it.
    auto* scaler = child->AddComponent<CanvasScaler>();
    scaler->referenceResolution = {1920, 1080};
    Screen::SetResolution(2400, 1080);
    auto* adapter = go->AddComponent<UIAdapter>();
    Engine::Step(0.02);
    EXPECT_EQ(adapter->canvasScaler(), scaler);
    // The screen (2400/1080, about 2.22) is wider than the reference (1920/1080, about 1.78), so
    // without expand the height decides.
    EXPECT_EQ(scaler->matchWidthOrHeight, 1);

    adapter->SetDepth(7);
    adapter->SetRenderMode(RenderMode::WorldSpace);
    EXPECT_EQ(canvas->sortingOrder, 7);
    EXPECT_EQ(canvas->renderMode, RenderMode::WorldSpace);

    // No scaler on the object itself: nothing changes.
    adapter->SetReSolution({100, 200});
    EXPECT_EQ(scaler->referenceResolution.x, 1920);
    // The setter looks on the adapter's own object only, and its empty result replaces the child's
    // scaler that Init had found.
    EXPECT_EQ(adapter->canvasScaler(), nullptr);
    auto* own = go->AddComponent<CanvasScaler>();
    // A value that is neither 0 nor 1, so a recomputed weight would show.
    own->matchWidthOrHeight = 0.25f;
    adapter->SetReSolution({100, 200});
    EXPECT_EQ(own->referenceResolution, (Vector2{100, 200}));
    EXPECT_EQ(own->matchWidthOrHeight, 0.25f);  // not recomputed
}

// A button under a canvas, on screen at (0, 0)-(100, 50).
struct ButtonScene {
    EventSystem* events;
    GameObject* button;
    // The rectangle decides what the pointer hits: (10, 10) lies inside the button, (500, 500)
    // outside. Tests add the component they examine to the same object, beside the Button.
    ButtonScene() {
        events = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        GameObject* canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        button = GameObject::Create("Hold");
        button->transform()->SetParent(canvas->transform());
        button->AddComponent<UIRect>(Rect{0, 0, 100, 50});
        button->AddComponent<Button>();
    }
};

TEST_F(UIHelpersTest, PressedBtnReportsDownUpAndExitBesideTheButtonsClick) {
    ButtonScene scene;
    auto* pressed = scene.button->AddComponent<Framework::PressedBtn>();
    std::vector<std::string> calls;
    int clicks = 0;
    scene.button->GetComponent<Button>()->onClick.AddListener([&] { ++clicks; });
    pressed->OnBtnPressedDown = [&] { calls.push_back("down"); };
    pressed->OnBtnPressedUp = [&] { calls.push_back("up"); };
    pressed->OnBtnPressedExit = [&] { calls.push_back("exit"); };
    EXPECT_EQ(pressed->button(), scene.button->GetComponent<Button>());

    scene.events->MoveTo({10, 10});
    scene.events->PointerDown();
    // Holding for three frames must add no calls: down is reported once, not per frame.
    for (int i = 0; i < 3; ++i) Engine::Step(0.02);  // held
    scene.events->PointerUp();
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(clicks, 1);

    scene.events->PointerDown();
    // Leaving while held reports exit at once. The release outside still reports up, after the
    // exit, but is not a click, so clicks stays at 1.
    scene.events->MoveTo({500, 500});  // dragged off while held
    scene.events->PointerUp();
    EXPECT_EQ(calls, (std::vector<std::string>{"down", "up", "down", "exit", "up"}));
    EXPECT_EQ(clicks, 1);

    // Empty slots are skipped.
    pressed->OnBtnPressedDown = nullptr;
    scene.events->MoveTo({10, 10});
    scene.events->PointerDown();
    // The count is still the five calls from before, so the press with an empty slot recorded
    // nothing.
    EXPECT_EQ(calls.size(), 5u);
}

TEST_F(UIHelpersTest, PressedBtnLooksTheButtonUpAgainOnceTheKeptOneIsDestroyed) {
    ButtonScene scene;
    auto* pressed = scene.button->AddComponent<Framework::PressedBtn>();
    Button* first = pressed->button();
    // Destroyed at once rather than at the end of the frame, so the next call already has to
    // notice that the kept button is gone.
    DestroyImmediate(first);
    EXPECT_EQ(pressed->button(), nullptr);
    Button* second = scene.button->AddComponent<Button>();
    EXPECT_EQ(pressed->button(), second);
}

TEST_F(UIHelpersTest, UIPointEventHelperHandsEveryPointerNotificationToItsSlot) {
    ButtonScene scene;
    auto* helper = scene.button->AddComponent<Framework::UIPointEventHelper>();
    std::vector<std::string> calls;
    // Builds a callback that records its name and the pointer's x, such as "enter20". The name is
    // captured by value because the parameter ends with this call; calls is captured by reference
    // so that all five slots fill one list.
    auto note = [&](const char* what) {
        return [&calls, what](PointerEventData& d) {
            calls.push_back(what + std::to_string(static_cast<int>(d.position.x)));
        };
    };
    helper->OnPointerEnterCallback = note("enter");
    helper->OnPointerExitCallback = note("exit");
    helper->OnPointerClickCallback = note("click");
    helper->OnPointerDownCallback = note("down");
    helper->OnPointerUpCallback = note("up");
    scene.events->MoveTo({20, 10});
    scene.events->PointerDown();
    scene.events->PointerUp();
    scene.events->MoveTo({300, 10});
    // Up comes before click, and exit carries the position moved to (300), not the last one inside
    // the button.
    EXPECT_EQ(calls, (std::vector<std::string>{"enter20", "down20", "up20", "click20", "exit300"}));

    // This object has no rectangle and no canvas, so the click is sent to it directly instead of
    // through a pointer position.
    auto* silent = GameObject::Create("Silent")->AddComponent<Framework::UIPointEventHelper>();
    EXPECT_TRUE(scene.events->Click(silent->gameObject()));  // slots empty: taken, nothing called
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(Errors(), 0u);
}

}  // namespace
