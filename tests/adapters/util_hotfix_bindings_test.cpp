/*
 * Checks engine utilities as managed code sees them, by letting C# methods do the work and reading
 * the outcome from the native side. Each test gets a reset engine and a fresh hot-fix domain,
 * builds its scene natively, then calls a static method of the managed class UtilBindingTests by
 * name. Results come back as a returned string, as changed fields on the native objects, or as a
 * journal that the managed callbacks write while the test steps physics or drives the pointer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "adapters/AdaptersHotfixBindings.h"
#include "adapters/HotFixFunctionHelper.h"
#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/CanvasScaler.h"
#include "platform/engine/Engine.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "platform/engine/Time.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "tests/common/LogCapture.h"
#include "util/CollisionPasser.h"

namespace {

// Throws when the file can't be opened, so a missing assembly stops SetUp with its path instead of
// passing empty bytes to the domain.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UtilHotfixBindingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        domain = std::make_unique<hotfix::AppDomain>();
        domain->LoadAssembly(ReadAll(std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll"));
        domain->LoadAssembly(ReadAll(std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixUtilTests.dll"));
        RegisterAdaptersHotfixBindings();
        hotfix::BindingTable::Init(*domain);
    }
    void TearDown() override {
        eng::Engine::Reset();  // the components holding managed callbacks go before the domain
        domain.reset();
    }
    // No value, a value that isn't a string and an empty string all come back as "", so callers
    // that expect text fail on their own comparison.
    std::string Call(const char* method) {
        std::optional<hotfix::Value> v = domain->InvokeStatic("UtilBindingTests", method);
        if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
        return {};
    }
    // Taking the journal also empties it, so each read holds just the entries since the previous
    // one.
    std::string Journal() { return Call("TakeJournal"); }
    kor_test::LogCapture log;
    // Declared after log, so it is destroyed first even if TearDown hasn't already reset it.
    std::unique_ptr<hotfix::AppDomain> domain;
};

TEST_F(UtilHotfixBindingsTest, UnityExpandWalksTheHierarchyFromManagedCode) {
    eng::GameObject* root = eng::GameObject::Create("Root");
    eng::GameObject* a = eng::GameObject::Create("A");
    a->transform()->SetParent(root->transform());
    // This Target is inactive and two levels below Root, so layer 7 on it shows that the walk goes
    // past direct children and into inactive objects.
    eng::GameObject* hidden = eng::GameObject::Create("Target");
    hidden->transform()->SetParent(a->transform());
    hidden->SetActive(false);
    eng::GameObject::Create("Target")->transform()->SetParent(root->transform());
    EXPECT_EQ(Call("Walk"), "False,2,0,0");
    EXPECT_EQ(hidden->layer(), 7);
    EXPECT_EQ(root->layer(), 7);
}

TEST_F(UtilHotfixBindingsTest, CollisionPasserSlotsSetFromManagedCodeReceiveTheContacts) {
    eng::GameObject* ground = eng::GameObject::Create("Ground");
    ground->AddComponent<eng::BoxCollider>(eng::Vector3{10, 1, 10});
    eng::GameObject* box = eng::GameObject::Create("Box");
    box->transform()->setPosition({0, 1.3f, 0});
    box->AddComponent<eng::Rigidbody>();
    box->AddComponent<eng::BoxCollider>();
    Call("WireContacts");
    EXPECT_EQ(box->GetComponents<Framework::CollisionPasser>().size(),
              1u);  // got, not added, the second time
    std::string seen;
    // The box starts clear of the ground, so the loop steps until the first journal entry, at most
    // 100 times; without contact, seen stays empty and the comparison fails.
    for (int i = 0; i < 100 && seen.empty(); ++i) {
        eng::Engine::Step(eng::Time::fixedDeltaTime());
        seen = Journal();
    }
    EXPECT_EQ(seen, "enter Ground True True;");  // the other object, contacts, normal pointing up
    // Moving the box far above the ground ends the contact, which the next single step reports.
    box->transform()->setPosition({0, 9, 0});
    eng::Engine::Step(eng::Time::fixedDeltaTime());
    EXPECT_EQ(Journal(), "exit False;");
    EXPECT_EQ(log->Entries().size(), 0u);
}

TEST_F(UtilHotfixBindingsTest, PressedBtnPointerHelperAndUIAdapterFromManagedCode) {
    auto* events = eng::GameObject::Create("EventSystem")->AddComponent<eng::EventSystem>();
    eng::GameObject* canvas = eng::GameObject::Create("Canvas");
    auto* c = canvas->AddComponent<eng::Canvas>();
    auto* scaler = canvas->AddComponent<eng::CanvasScaler>();
    eng::GameObject* hold = eng::GameObject::Create("Hold");
    hold->transform()->SetParent(canvas->transform());
    hold->AddComponent<eng::Button>();
    // The canvas, scaler and button must exist by now, since the managed code changes or hooks
    // into them.
    Call("WireUI");
    EXPECT_EQ(c->sortingOrder, 5);
    EXPECT_EQ(c->renderMode, eng::RenderMode::WorldSpace);
    EXPECT_EQ(scaler->referenceResolution, (eng::Vector2{100, 200}));
    // The pointer target is set before the press; releasing over the same object then yields the
    // click, after the up event.
    events->SetPointerOver(hold);
    events->PointerDown();
    events->PointerUp();
    EXPECT_EQ(Journal(), "down;up;click 1 Hold;");
}

}  // namespace
