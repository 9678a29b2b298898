// The engine's UI basics: buttons, canvases and pointer notifications through the event system.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "tests/common/LogCapture.h"

namespace {

// Records every pointer notification it receives as "<tag>.<kind>".
class PointerProbe : public eng::Component,
                     public eng::IPointerEnterHandler,
                     public eng::IPointerExitHandler,
                     public eng::IPointerDownHandler,
                     public eng::IPointerUpHandler,
                     public eng::IPointerClickHandler {
  public:
    // Both probe arguments describe where notes go. The journal is only borrowed, so the vector
    // has to outlive the component; in these tests it is a member of the fixture.
    PointerProbe(std::vector<std::string>* journal, std::string tag)
        : journal_(journal), tag_(std::move(tag)) {}
    void OnPointerEnter(eng::PointerEventData&) override { journal_->push_back(tag_ + ".enter"); }
    void OnPointerExit(eng::PointerEventData&) override { journal_->push_back(tag_ + ".exit"); }
    void OnPointerDown(eng::PointerEventData&) override { journal_->push_back(tag_ + ".down"); }
    void OnPointerUp(eng::PointerEventData&) override { journal_->push_back(tag_ + ".up"); }
    // The running click count becomes part of the entry, so a single click reads "a.click1" and a
    // double count could not pass unnoticed.
    void OnPointerClick(eng::PointerEventData& data) override {
        journal_->push_back(tag_ + ".click" + std::to_string(data.clickCount));
    }

  private:
    std::vector<std::string>* journal_;
    std::string tag_;
};

// Takes clicks only.
class ClickOnly : public eng::Component, public eng::IPointerClickHandler {
  public:
    // Borrows the counter of the calling test, a local variable there, so no click may be sent
    // after that test body has returned.
    explicit ClickOnly(int* clicks) : clicks_(clicks) {}
    void OnPointerClick(eng::PointerEventData&) override { ++*clicks_; }

  private:
    int* clicks_;
};

// Gives each test a reset engine holding one event system and one canvas. The raw pointers refer
// to objects made in SetUp and are not meant to be used after TearDown resets the engine.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        events = eng::GameObject::Create("EventSystem")->AddComponent<eng::EventSystem>();
        canvas = eng::GameObject::Create("Canvas");
        canvas->AddComponent<eng::Canvas>();
    }
    void TearDown() override { eng::Engine::Reset(); }
    // Attaches a new object under the given parent. Siblings end up in the order of the calls, and
    // the raycast tests rely on that order to decide what lies on top.
    eng::GameObject* Child(eng::GameObject* parent, const std::string& name) {
        eng::GameObject* go = eng::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }

    kor_test::LogCapture log;
    eng::EventSystem* events = nullptr;
    eng::GameObject* canvas = nullptr;
    std::vector<std::string> journal;
};

// Click() plays a whole press on an object without any pointer position. That is why the object
// needs no UIRect here and why no enter or exit shows up in the journal.
TEST_F(UiTest, ClickRaisesDownUpClickInOrder) {
    eng::GameObject* go = Child(canvas, "a");
    go->AddComponent<PointerProbe>(&journal, "a");
    EXPECT_TRUE(events->Click(go));
    EXPECT_EQ(journal, (std::vector<std::string>{"a.down", "a.up", "a.click1"}));
}

// The label carries no handler, so the search climbs from it to the parent. All three
// notifications carry the parent's tag, and Click() still returns true because somebody handled
// them.
TEST_F(UiTest, NotificationsGoToTheNearestHandlingAncestor) {
    eng::GameObject* parent = Child(canvas, "parent");
    parent->AddComponent<PointerProbe>(&journal, "parent");
    eng::GameObject* label = Child(parent, "label");
    EXPECT_TRUE(events->Click(label));
    EXPECT_EQ(journal, (std::vector<std::string>{"parent.down", "parent.up", "parent.click1"}));
}

TEST_F(UiTest, InactiveOrDestroyedObjectsReceiveNothing) {
    eng::GameObject* go = Child(canvas, "a");
    go->AddComponent<PointerProbe>(&journal, "a");
    // Only the canvas is switched off, not the child: an inactive ancestor is enough to keep the
    // child from receiving anything.
    canvas->SetActive(false);
    EXPECT_FALSE(events->Click(go));
    canvas->SetActive(true);
    eng::GameObject* plain = Child(canvas, "plain");
    EXPECT_FALSE(events->Click(plain));  // nothing handles clicks there
    EXPECT_FALSE(events->Click(nullptr));
    // The journal is checked after this, so it covers the refused clicks above as well as anything
    // the destruction itself might have raised.
    eng::DestroyImmediate(go);
    EXPECT_TRUE(journal.empty());
}

// Four listeners are added and the third is removed again. The second throws, yet "last" still
// runs, so each call is guarded separately and the exception ends up as an error in the log
// instead of reaching the caller of Click().
TEST_F(UiTest, ButtonCallsListenersInOrderAndSurvivesAThrowingOne) {
    eng::Button* button = Child(canvas, "btn")->AddComponent<eng::Button>();
    button->onClick.AddListener([&] { journal.push_back("first"); });
    button->onClick.AddListener([&]() -> void { throw std::runtime_error("boom"); });
    // AddListener returns an id, which is the only way used here to take a lambda out again, since
    // lambdas cannot be compared.
    int removed = button->onClick.AddListener([&] { journal.push_back("removed"); });
    button->onClick.AddListener([&] { journal.push_back("last"); });
    EXPECT_TRUE(button->onClick.RemoveListener(removed));
    EXPECT_TRUE(events->Click(button->gameObject()));
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "last"}));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "boom"));
}

// Tests the two switches one at a time: first interactable off with the component enabled, then
// the reverse. The result of Click() is ignored because only the listener count matters; it stays
// 0 until both switches are on and then becomes 1.
TEST_F(UiTest, ButtonThatIsNotInteractableOrDisabledIgnoresClicks) {
    eng::Button* button = Child(canvas, "btn")->AddComponent<eng::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    button->interactable = false;
    events->Click(button->gameObject());
    button->interactable = true;
    button->setEnabled(false);
    events->Click(button->gameObject());
    EXPECT_EQ(clicks, 0);
    button->setEnabled(true);
    events->Click(button->gameObject());
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, ListenerMayDestroyItsButton) {
    eng::Button* button = Child(canvas, "btn")->AddComponent<eng::Button>();
    // After the click the raw button pointer dangles, so the test keeps a handle, which turns
    // false once the object is gone. The lambda copies the handle and therefore does not depend on
    // the button's own storage.
    eng::Handle<eng::GameObject> go(button->gameObject());
    button->onClick.AddListener([go] { eng::DestroyImmediate(go.Get()); });
    // This listener must still run although the one before it has destroyed the button, so the
    // invocation may not depend on the button staying alive.
    button->onClick.AddListener([&] { journal.push_back("second"); });
    events->Click(go.Get());
    EXPECT_FALSE(go);
    EXPECT_EQ(journal, (std::vector<std::string>{"second"}));
}

TEST_F(UiTest, PointerPositionHitsTheTopmostRect) {
    eng::GameObject* back = Child(canvas, "back");
    back->AddComponent<eng::UIRect>(eng::Rect{0, 0, 100, 100});
    back->AddComponent<PointerProbe>(&journal, "back");
    eng::GameObject* front = Child(canvas, "front");  // later in the hierarchy: drawn on top
    front->AddComponent<eng::UIRect>(eng::Rect{50, 50, 100, 100});
    front->AddComponent<PointerProbe>(&journal, "front");

    // The point (75, 75) lies in both rectangles and goes to the later sibling, (10, 10) lies only
    // in the back one, and (500, 500) lies in neither, which yields null.
    EXPECT_EQ(eng::EventSystem::RaycastAt({75, 75}), front);
    EXPECT_EQ(eng::EventSystem::RaycastAt({10, 10}), back);
    EXPECT_EQ(eng::EventSystem::RaycastAt({500, 500}), nullptr);

    // PointerDown and PointerUp take no position and act where the last MoveTo left the pointer.
    // Moving from one rectangle to the other raises the exit of the old object before the enter of
    // the new one.
    events->MoveTo({10, 10});
    events->MoveTo({75, 75});
    events->PointerDown();
    events->PointerUp();
    events->MoveTo({500, 500});
    EXPECT_EQ(journal, (std::vector<std::string>{"back.enter", "back.exit", "front.enter", "front.down",
                                                 "front.up", "front.click1", "front.exit"}));
}

// The press starts inside the rectangle and ends at (50, 50), outside it. The pressed object still
// gets its up, after the exit, so it can drop its pressed state, but no click follows.
TEST_F(UiTest, ReleaseElsewhereIsNoClick) {
    eng::GameObject* a = Child(canvas, "a");
    a->AddComponent<eng::UIRect>(eng::Rect{0, 0, 10, 10});
    a->AddComponent<PointerProbe>(&journal, "a");
    events->MoveTo({5, 5});
    events->PointerDown();
    events->MoveTo({50, 50});
    events->PointerUp();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.enter", "a.down", "a.exit", "a.up"}));
}

// Both rectangles cover (1, 1), so the canvas decides: sorting order 5 beats the default of the
// fixture's canvas. Deactivating that canvas object uncovers the lower one at the same spot.
TEST_F(UiTest, FrontCanvasWinsAndHiddenCanvasesAreSkipped) {
    eng::GameObject* other = eng::GameObject::Create("Front");
    other->AddComponent<eng::Canvas>()->sortingOrder = 5;
    eng::GameObject* low = Child(canvas, "low");
    low->AddComponent<eng::UIRect>(eng::Rect{0, 0, 10, 10});
    eng::GameObject* high = Child(other, "high");
    high->AddComponent<eng::UIRect>(eng::Rect{0, 0, 10, 10});
    EXPECT_EQ(eng::EventSystem::RaycastAt({1, 1}), high);
    other->SetActive(false);
    EXPECT_EQ(eng::EventSystem::RaycastAt({1, 1}), low);
}

// ClickOnly has no down or up handler, so a click must not depend on something having accepted the
// press. Both routes are tried, the direct Click() and the positioned down and up, which makes two
// clicks.
TEST_F(UiTest, ClickWithoutDownHandlerStillClicks) {
    int clicks = 0;
    eng::GameObject* a = Child(canvas, "a");
    a->AddComponent<ClickOnly>(&clicks);
    a->AddComponent<eng::UIRect>(eng::Rect{0, 0, 10, 10});
    EXPECT_TRUE(events->Click(a));
    events->MoveTo({1, 1});
    events->PointerDown();
    events->PointerUp();
    EXPECT_EQ(clicks, 2);
}

// Creating a second event system takes over the current role, and disabling it hands the role back
// to the earlier one, which was never disabled.
TEST_F(UiTest, CurrentIsTheLatestEnabledEventSystem) {
    EXPECT_EQ(eng::EventSystem::current(), events);
    eng::EventSystem* second = eng::GameObject::Create("Second")->AddComponent<eng::EventSystem>();
    EXPECT_EQ(eng::EventSystem::current(), second);
    second->setEnabled(false);
    EXPECT_EQ(eng::EventSystem::current(), events);
}

}  // namespace
