/*
 * Runs scene utilities against a live engine and checks hierarchy searches, layer setting,
 * transform resets, find-or-add of components, survival across scene loads, and the forwarding of
 * physics contacts to callback slots. The hierarchy tests share one small tree whose repeated
 * names make search order visible. The contact tests drop a body onto a collider, step the engine
 * until a callback fires, and then compare what was recorded. Recorders are handed to the passer
 * before the first step, so the opening contact is not missed.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "tests/platform/engine/EngineFixture.h"
#include "util/ClientServerBothTag.h"
#include "util/ClientTag.h"
#include "util/CollisionPasser.h"
#include "util/DonDestroy.h"
#include "util/UnityExpand.h"

using namespace eng;
using Framework::CollisionPasser;

namespace {

class SceneHelpersTest : public engtest::EngineTest {
  protected:
    // Checks the condition before each step, so an already true condition costs no step, and once
    // more at the end, so success on the last permitted step still counts. The condition may
    // therefore run twice in the same state and should have no side effects.
    template <class F>
    bool StepUntil(F done, int limit = 200) {
        for (int i = 0; i < limit && !done(); ++i) Engine::Step(Time::fixedDeltaTime());
        return done();
    }
};

// Root
//   A
//     Target (inactive)
//   Target
//     Target
GameObject* BuildTree() {
    auto child = [](GameObject* parent, const char* name) {
        GameObject* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    };
    GameObject* root = GameObject::Create("Root");
    GameObject* a = child(root, "A");
    // Creation order matters: A becomes child 0 and the active Target child 1, which the search
    // test relies on when it calls GetChild(1). Deactivating this one lets activeSelf tell it
    // apart from the other two.
    child(a, "Target")->SetActive(false);
    child(child(root, "Target"), "Target");
    return root;
}

TEST_F(SceneHelpersTest, FindRecuriveWalksDepthFirstIncludingInactiveAndItself) {
    GameObject* root = BuildTree();
    Transform* first = UnityExpand::FindRecurive(root->transform(), "Target");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->gameObject()->activeSelf());  // under A, found before the later sibling
    EXPECT_EQ(first->parent()->gameObject()->name(), "A");
    EXPECT_EQ(UnityExpand::FindRecurive(root->transform(), "Root"), root->transform());
    Transform* nested = root->transform()->GetChild(1);
    EXPECT_EQ(UnityExpand::FindRecurive(nested, "Target"), nested);  // itself before its child of that name
    EXPECT_EQ(UnityExpand::FindRecurive(root->transform(), "target"), nullptr);
    EXPECT_EQ(UnityExpand::FindRecurive(nullptr, "Target"), nullptr);

    std::vector<Transform*> all = UnityExpand::FindMultiRecurive(root->transform(), "Target");
    // Stops the test on a wrong size, since the lines below index up to 2.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], nested);
    EXPECT_EQ(all[2], nested->GetChild(0));
    EXPECT_TRUE(UnityExpand::FindMultiRecurive(root->transform(), "None").empty());
}

TEST_F(SceneHelpersTest, SetLayerRecuriveReachesInactiveDescendants) {
    GameObject* root = BuildTree();
    UnityExpand::SetLayerRecurive(root, 5);
    // The search returns inactive objects too, so this loop covers the Target under A as well as
    // the two active ones.
    for (Transform* t : UnityExpand::FindMultiRecurive(root->transform(), "Target"))
        EXPECT_EQ(t->gameObject()->layer(), 5);
    EXPECT_EQ(root->layer(), 5);
}

TEST_F(SceneHelpersTest, SmallHelpers) {
    EXPECT_EQ(UnityExpand::YZero({1, 2, 3}), (Vector3{1, 0, 3}));
    GameObject* go = GameObject::Create("Moved");
    // Position, rotation and scale all start away from their defaults, so a reset that skipped one
    // of them would show.
    go->transform()->setLocalPosition({1, 2, 3});
    go->transform()->setLocalEulerAngles({10, 20, 30});
    go->transform()->setLocalScale({2, 2, 2});
    UnityExpand::Reset(go->transform());
    EXPECT_EQ(go->transform()->localPosition(), Vector3::zero());
    EXPECT_EQ(go->transform()->localRotation(), Quaternion::identity());
    EXPECT_EQ(go->transform()->localScale(), Vector3::one());

    auto* tag = UnityExpand::GetOrAddCmpt<Framework::ClientTag>(go);
    // The first call had to add the component because the object was new. The second must return
    // that same pointer, and the count of one rules out a duplicate.
    EXPECT_EQ(UnityExpand::GetOrAddCmpt<Framework::ClientTag>(go), tag);
    EXPECT_EQ(go->GetComponents<Framework::ClientTag>().size(), 1u);
    EXPECT_TRUE(tag->colliderTrigger);
    EXPECT_TRUE(go->AddComponent<Framework::ClientServerBothTag>()->colliderTrigger);
}

TEST_F(SceneHelpersTest, DonDestroyAndDonDestoryOnLoadKeepObjectsAcrossSceneLoads) {
    SceneManager::AddScene(1, "Next", [] { GameObject::Create("FromNext"); });
    GameObject::Create("Keep")->AddComponent<DonDestroy>();
    UnityExpand::DonDestoryOnLoad(GameObject::Create("KeepToo"));
    // The control object: its absence after the load proves that the old scene was cleared,
    // without which the two survivors would show nothing.
    GameObject::Create("Lose");
    SceneManager::LoadScene(1);
    Engine::Step(0.02);
    EXPECT_NE(GameObject::Find("Keep"), nullptr);
    EXPECT_NE(GameObject::Find("KeepToo"), nullptr);
    EXPECT_EQ(GameObject::Find("Lose"), nullptr);
}

// Counts what the passer's slots received, by slot name.
struct SlotCounts {
    std::vector<std::string> calls;
    void Assign(CollisionPasser& p) {
        auto note = [this](const char* slot) {
            // The generic parameter pack lets one lambda fit slots with different argument types.
            // It captures this, so the SlotCounts object must stay in place and outlive any
            // callback the passer can still make.
            return [this, slot](auto&&...) { calls.emplace_back(slot); };
        };
        p.OnCollisionEnterCallback = note("OnCollisionEnter");
        p.OnCollisionExitCallback = note("OnCollisionExit");
        p.OnCollisionStayCallback = note("OnCollisionStay");
        p.OnTriggerEnterCallback = note("OnTriggerEnter");
        p.OnTriggerExitCallback = note("OnTriggerExit");
        p.OnTriggerStayCallback = note("OnTriggerStay");
        p.OnCollisionEnter2DCallback = note("OnCollisionEnter2D");
        p.OnCollisionExit2DCallback = note("OnCollisionExit2D");
        p.OnTriggerEnter2DCallback = note("OnTriggerEnter2D");
        p.OnTriggerExit2DCallback = note("OnTriggerExit2D");
    }
    // Collapses adjacent repeats, because the number of stays depends on the number of steps:
    // Enter, Stay, Stay, Exit becomes Enter, Stay, Exit. A repeat that isn't adjacent is kept, so
    // Enter, Exit, Enter remains three entries.
    std::vector<std::string> Runs() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (out.empty() || out.back() != c) out.push_back(c);
        return out;
    }
};

// Counts the engine's 2D stay notifications, to show they were delivered.
struct StayCounter : Component, IContactHandler2D {
    int stays = 0;
    void OnCollisionStay2D(const Collision2D&) override { ++stays; }
    void OnTriggerStay2D(Collider2D*) override { ++stays; }
};

TEST_F(SceneHelpersTest, CollisionPasserPassesEachNotificationToItsSlotAndNo2DStay) {
    struct Case {
        const char* what;
        bool twoD, trigger;
        // In order of arrival: the first entry must be the enter slot and the last the exit slot,
        // since the counts below use front() and back().
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"3D collision", false, false, {"OnCollisionEnter", "OnCollisionStay", "OnCollisionExit"}},
             {"3D trigger", false, true, {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"}},
             {"2D collision", true, false, {"OnCollisionEnter2D", "OnCollisionExit2D"}},
             {"2D trigger", true, true, {"OnTriggerEnter2D", "OnTriggerExit2D"}}}) {
        SCOPED_TRACE(c.what);
        // A deep ground (top at y = 0.5) and a box falling onto it (or into it, as a trigger).
        GameObject* ground = GameObject::Create("Ground");
        // With a height of 20, the ground spans -19.5 to 0.5. That depth keeps a trigger box,
        // which nothing stops, inside it during the extra steps.
        ground->transform()->setPosition({0, -9.5f, 0});
        GameObject* box = GameObject::Create("Box");
        box->transform()->setPosition({0, 1.2f, 0});
        if (c.twoD) {
            ground->AddComponent<BoxCollider2D>(Vector2{10, 20})->setIsTrigger(c.trigger);
            box->AddComponent<Rigidbody2D>();
            box->AddComponent<BoxCollider2D>();
        } else {
            ground->AddComponent<BoxCollider>(Vector3{10, 20, 10})->setIsTrigger(c.trigger);
            box->AddComponent<Rigidbody>();
            box->AddComponent<BoxCollider>();
        }
        SlotCounts slots;
        slots.Assign(*box->AddComponent<CollisionPasser>());
        auto* stays = box->AddComponent<StayCounter>();
        box->AddComponent<CollisionPasser>();  // a passer with no slots ignores everything
        ASSERT_TRUE(StepUntil([&] { return slots.calls.size() >= 1; }));
        // Holds the contact for five more steps so that stays build up, which gives the minimum of
        // 5 expected in the 2D cases.
        for (int i = 0; i < 5; ++i) Engine::Step(Time::fixedDeltaTime());
        // Lifts the box far above the ground's top at 0.5, so the next step ends the contact and
        // reports the exit.
        box->transform()->setPosition({0, 8, 0});
        Engine::Step(Time::fixedDeltaTime());
        EXPECT_EQ(slots.Runs(), c.expected);
        // Exactly one enter and one exit; only the 3D stay slots see the steps in between.
        EXPECT_EQ(std::count(slots.calls.begin(), slots.calls.end(), c.expected.front()), 1);
        // Runs() would hide an enter or exit that was delivered twice in a row, so both are
        // counted in the raw list.
        EXPECT_EQ(std::count(slots.calls.begin(), slots.calls.end(), c.expected.back()), 1);
        if (c.twoD) {
            EXPECT_GE(stays->stays, 5);  // the engine sent them; the passer let them go
            EXPECT_EQ(slots.calls.size(), 2u);
        }
        EXPECT_EQ(Errors(), 0u);
        // Clears this case's objects before the next builds its own, and while slots, which the
        // callbacks point to, is still alive. It has to follow the checks because they read the
        // stays component.
        Engine::Reset();
    }
}

TEST_F(SceneHelpersTest, CollisionPasserHandsOverTheEngineArgument) {
    GameObject* ground = GameObject::Create("Ground");
    auto* groundCollider = ground->AddComponent<BoxCollider>(Vector3{10, 1, 10});
    GameObject* box = GameObject::Create("Box");
    box->transform()->setPosition({0, 1.5f, 0});
    box->AddComponent<Rigidbody>();
    box->AddComponent<SphereCollider>();
    auto* passer = box->AddComponent<CollisionPasser>();
    Collider* other = nullptr;
    int contacts = 0;
    // Copies out the collider pointer and the contact count during the callback instead of keeping
    // the Collision reference. The pointer also serves as the signal that ends the stepping.
    passer->OnCollisionEnterCallback = [&](const Collision& c) {
        other = c.collider.Get();
        contacts = c.contactCount();
    };
    ASSERT_TRUE(StepUntil([&] { return other != nullptr; }));
    // The argument must name the other party, the ground's collider, and not the sphere on the
    // passer's own object.
    EXPECT_EQ(other, groundCollider);
    EXPECT_GE(contacts, 1);
}

}  // namespace
