/*
 * Builds small trees of game objects and checks how they are searched, reordered, re-parented and
 * destroyed, then checks the vector and quaternion conventions that world placement depends on.
 * The hierarchy cases link objects through a shared helper that keeps local placement, so the
 * order of creation is also the sibling order they assert. Destruction is tested both at once and
 * at the end of a frame, which needs an engine step. The maths cases use a plain test without the
 * engine fixture, because they work on values alone.
 */
#include <cmath>

#include "EngineFixture.h"
#include "platform/engine/MathTypes.h"

using namespace eng;

namespace {

class HierarchyTest : public engtest::EngineTest {
  protected:
    // Passing false keeps the child's local values instead of its world placement. A new child
    // goes after its existing siblings, which the order checks below rely on.
    GameObject* Child(GameObject* parent, const char* name) {
        auto* go = GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go;
    }
};

// Two empty component types, so that a lookup by type can be seen to find one and not the other.
class Marker : public Component {};
class OtherMarker : public Component {};

TEST_F(HierarchyTest, FindByNameAndPathIncludesInactiveDescendants) {
    auto* canvas = GameObject::Create("KorCanvas");
    auto* panel = Child(canvas, "LaunchGamePanel");
    auto* root = Child(panel, "Root");
    auto* button = Child(root, "BtnLoad");
    // An inactive object below an active top object can still be found, and so can its child
    // BtnLoad. Hidden below is itself a top object, and making it inactive hides its whole tree
    // from the search.
    root->SetActive(false);
    auto* hiddenRoot = GameObject::Create("Hidden");
    Child(hiddenRoot, "UnderHidden");
    hiddenRoot->SetActive(false);

    struct Case {
        const char* query;
        GameObject* expected;
    };
    // A leading slash ties the path to a top-level object, so "/LaunchGamePanel" finds nothing,
    // while the same name without the slash may start at any depth. Later segments must be direct
    // children: "KorCanvas/Root" skips LaunchGamePanel and fails. An empty query or an empty
    // segment matches nothing.
    for (const Case& c :
         {Case{"KorCanvas/LaunchGamePanel/Root", root}, Case{"/KorCanvas/LaunchGamePanel", panel},
          Case{"LaunchGamePanel/Root/BtnLoad", button}, Case{"BtnLoad", button}, Case{"Root", root},
          Case{"/LaunchGamePanel", nullptr}, Case{"KorCanvas/Root", nullptr}, Case{"UnderHidden", nullptr},
          Case{"Hidden", nullptr}, Case{"", nullptr}, Case{"KorCanvas//Root", nullptr},
          Case{"Nope", nullptr}}) {
        EXPECT_EQ(GameObject::Find(c.query), c.expected) << c.query;
    }
    // A search from a transform is relative and starts at its direct children, so "Root", a
    // grandchild, needs its full path.
    EXPECT_EQ(canvas->transform()->Find("LaunchGamePanel/Root"), root->transform());
    EXPECT_EQ(canvas->transform()->Find("Root"), nullptr);
}

TEST_F(HierarchyTest, FindReturnsFirstInHierarchyOrder) {
    auto* a = GameObject::Create("A");
    auto* first = Child(a, "X");
    // Three objects share the name: one under A, one nested in that one, and one at the top level.
    // The search meets A's child first.
    Child(first, "X");
    GameObject::Create("X");
    EXPECT_EQ(GameObject::Find("X"), first);
    DestroyImmediate(a);
    // Destroying A took both nested objects with it, so the remaining match must be the top-level
    // one, which has no parent. The assertion stops the test before a null result is dereferenced.
    ASSERT_NE(GameObject::Find("X"), nullptr);
    EXPECT_EQ(GameObject::Find("X")->parentObject(), nullptr);
}

TEST_F(HierarchyTest, ComponentLookupOnObjectChildrenAndParents) {
    auto* top = GameObject::Create("Top");
    auto* mid = Child(top, "Mid");
    auto* leaf = Child(mid, "Leaf");
    auto* m1 = mid->AddComponent<Marker>();
    auto* m2 = leaf->AddComponent<Marker>();
    auto* m3 = leaf->AddComponent<Marker>();
    EXPECT_EQ(top->GetComponent<Marker>(), nullptr);
    // The search goes down from the object itself and visits a parent before its children, so m1
    // on Mid comes before m2 and m3 on Leaf.
    EXPECT_EQ(top->GetComponentInChildren<Marker>(), m1);
    EXPECT_EQ(leaf->GetComponents<Marker>(), (std::vector<Marker*>{m2, m3}));
    EXPECT_EQ(top->GetComponentsInChildren<Marker>(), (std::vector<Marker*>{m1, m2, m3}));
    // The upward search begins at the object itself, so Leaf's own first marker wins over the one
    // on Mid.
    EXPECT_EQ(leaf->GetComponentInParent<Marker>(), m2);
    EXPECT_EQ(leaf->GetComponent<OtherMarker>(), nullptr);
    EXPECT_EQ(leaf->GetComponents<Component>().size(), 3u);  // transform included

    // Deactivating Mid also takes Leaf out of the default search. Passing true brings inactive
    // objects back in.
    mid->SetActive(false);
    EXPECT_EQ(top->GetComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(top->GetComponentInChildren<Marker>(true), m1);
    EXPECT_EQ(top->GetComponentsInChildren<Marker>(true).size(), 3u);
    // Asking a component searches the object it sits on, in the order of adding, so m3 gets m2 and
    // not itself.
    EXPECT_EQ(m3->GetComponent<Marker>(), m2);
}

TEST_F(HierarchyTest, DestroyedChildLeavesItsParent) {
    // Immediate and end-of-frame destruction alike: the parent keeps only its live children, in order, and
    // nothing reached through it is a destroyed object (whose memory goes once the frame has ended).
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "DestroyImmediate" : "Destroy");
        auto* parent = GameObject::Create("Parent");
        auto* first = Child(parent, "First");
        auto* middle = Child(parent, "Middle");
        Child(middle, "UnderMiddle");
        auto* last = Child(parent, "Last");
        if (immediate) {
            DestroyImmediate(middle);
        } else {
            Destroy(middle);
            // A plain Destroy only marks the object, so the count stays at three until the step
            // ends the frame.
            EXPECT_EQ(parent->transform()->childCount(), 3);  // still there until the frame ends
            Engine::Step(0.016);
        }
        ASSERT_EQ(parent->transform()->childCount(), 2);
        EXPECT_EQ(parent->transform()->GetChild(0), first->transform());
        EXPECT_EQ(parent->transform()->GetChild(1), last->transform());
        // Last moves from index 2 to 1, as the gap left by Middle is closed.
        EXPECT_EQ(last->transform()->GetSiblingIndex(), 1);
        EXPECT_EQ(parent->transform()->Find("Middle"), nullptr);
        EXPECT_EQ(GameObject::Find("Parent/Middle/UnderMiddle"), nullptr);
        Engine::Step(0.016);  // the destroyed objects' memory is released
        for (Transform* child : parent->transform()->children()) EXPECT_TRUE(child->gameObject()->alive());
        // The second round reuses the same names, so this round's tree has to go first or lookups
        // by name could match it.
        DestroyImmediate(parent);
        EXPECT_EQ(GameObject::Find("Last"), nullptr);
        EXPECT_EQ(Errors(), 0u);
    }
}

TEST_F(HierarchyTest, SetParentRefusesCycles) {
    auto* a = GameObject::Create("A");
    auto* b = Child(a, "B");
    // A is B's parent, so this would close a loop. The call is refused with a log line and changes
    // nothing, as is making an object its own parent, which gives the count of 2 below.
    a->transform()->SetParent(b->transform());
    EXPECT_EQ(a->transform()->parent(), nullptr);
    a->transform()->SetParent(a->transform());
    EXPECT_EQ(a->transform()->parent(), nullptr);
    EXPECT_EQ(log->Count("descendants"), 2u);
    EXPECT_TRUE(b->transform()->IsChildOf(a->transform()));
    EXPECT_EQ(b->transform()->root(), a->transform());
}

TEST_F(HierarchyTest, SiblingOrder) {
    auto* p = GameObject::Create("P");
    auto* x = Child(p, "X");
    auto* y = Child(p, "Y");
    auto* z = Child(p, "Z");
    // The order goes from X, Y, Z to Z, X, Y here, and to Z, Y, X once X is made last. An index
    // past the end gives null.
    z->transform()->SetAsFirstSibling();
    EXPECT_EQ(p->transform()->GetChild(0), z->transform());
    EXPECT_EQ(x->transform()->GetSiblingIndex(), 1);
    x->transform()->SetAsLastSibling();
    EXPECT_EQ(p->transform()->GetChild(2), x->transform());
    EXPECT_EQ(y->transform()->GetSiblingIndex(), 1);
    EXPECT_EQ(p->transform()->GetChild(3), nullptr);
}

TEST(MathTypes, EulerConventionRotatesAxesAsTheEngineDoes) {
    struct Case {
        Vector3 euler, input, expected;
    };
    // Positive angles follow a left-handed convention: 90 degrees about Y turns forward to the
    // right, and 90 about X tips forward down.
    for (const Case& c : {Case{{0, 90, 0}, Vector3::forward(), Vector3::right()},
                          Case{{90, 0, 0}, Vector3::forward(), Vector3::down()},
                          Case{{0, 0, 90}, Vector3::right(), Vector3::up()},
                          Case{{0, 180, 0}, Vector3::forward(), Vector3::back()},
                          // Z first, then X, then Y: right -> up (z) -> forward (x) -> right (y).
                          Case{{90, 90, 90}, Vector3::right(), Vector3::right()}}) {
        Vector3 got = Quaternion::Euler(c.euler) * c.input;
        EXPECT_TRUE(got == c.expected) << c.euler.x << "," << c.euler.y << "," << c.euler.z << " -> " << got.x
                                       << "," << got.y << "," << got.z;
    }
}

TEST(MathTypes, EulerAnglesRoundTrip) {
    for (Vector3 e : {Vector3{10, 20, 30}, Vector3{350, 0, 0}, Vector3{45, 270, 120}, Vector3{0, 0, 0},
                      Vector3{89, 10, 5}, Vector3{271, 100, 200}}) {
        Quaternion q = Quaternion::Euler(e);
        Vector3 back = q.eulerAngles();
        // Different angle triples can describe one rotation, so the rebuilt rotation is compared
        // and not the angles. The inputs with X at 89 and 271 sit close to straight down and
        // straight up, where Y and Z become hard to tell apart.
        EXPECT_TRUE(Quaternion::Euler(back) == q) << e.x << "," << e.y << "," << e.z;
        for (float a : {back.x, back.y, back.z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 360.0f);
        }
    }
    Vector3 e = Quaternion::Euler(10, 20, 30).eulerAngles();
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
    // Angles are reported from 0 up to but not including 360, so -10 comes back as 350.
    Vector3 neg = Quaternion::Euler(-10, 0, 0).eulerAngles();
    EXPECT_NEAR(neg.x, 350, 1e-3);
}

TEST(MathTypes, SlerpAndAngle) {
    Quaternion a = Quaternion::identity(), b = Quaternion::Euler(0, 90, 0);
    EXPECT_NEAR(Quaternion::Angle(a, b), 90, 1e-3);
    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Slerp(a, b, 0.5f)), 45, 1e-3);
    EXPECT_TRUE(Quaternion::Slerp(a, b, 2.0f) == b);  // clamped
    EXPECT_TRUE(Quaternion::Slerp(a, b, 0.0f) == a);
    // The shorter arc: 350 degrees about Y is 10 degrees the other way.
    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Slerp(a, Quaternion::Euler(0, 350, 0), 0.5f)), 5, 1e-3);
    EXPECT_TRUE((Vector3::Lerp({0, 0, 0}, {2, 4, 6}, 0.5f) == Vector3{1, 2, 3}));
    // The difference is (3, 4, 0), whose length is 5.
    EXPECT_FLOAT_EQ(Vector3::Distance({1, 2, 3}, {4, 6, 3}), 5);
    // Pins the memory layout at compile time: packed 4-byte floats with no padding or virtual
    // table. Adding a member or a virtual method would stop the build here.
    static_assert(std::is_standard_layout_v<Vector3> && sizeof(Vector3) == 12);
    static_assert(std::is_standard_layout_v<Quaternion> && sizeof(Quaternion) == 16);
    static_assert(std::is_standard_layout_v<Vector2> && sizeof(Vector2) == 8);
}

TEST_F(HierarchyTest, WorldPlacementThroughParents) {
    auto* p = GameObject::Create("P");
    p->transform()->setLocalPosition({10, 0, 0});
    p->transform()->setLocalEulerAngles({0, 90, 0});
    p->transform()->setLocalScale({2, 2, 2});
    auto* c = Child(p, "C");
    // A child's point is scaled, then turned, then moved: (0, 0, 1) becomes (0, 0, 2), then (2, 0,
    // 0), and with the parent's position (12, 0, 0).
    c->transform()->setLocalPosition({0, 0, 1});
    // Forward of the parent is +X; scaled by 2.
    EXPECT_TRUE((c->transform()->position() == Vector3{12, 0, 0}));
    EXPECT_TRUE(c->transform()->rotation() == Quaternion::Euler(0, 90, 0));
    EXPECT_TRUE((c->transform()->lossyScale() == Vector3{2, 2, 2}));
    // The same steps undone: less the parent's position this is (0, 0, 4), turned back it is (-4,
    // 0, 0), and halved by the scale it is (-2, 0, 0).
    c->transform()->setPosition({10, 0, 4});
    EXPECT_TRUE((c->transform()->localPosition() == Vector3{-2, 0, 0}));
    EXPECT_TRUE((p->transform()->InverseTransformPoint(p->transform()->TransformPoint({1, 2, 3})) ==
                 Vector3{1, 2, 3}));

    // Re-parenting keeps the world placement by default, the local one on request.
    Vector3 world = c->transform()->position();
    c->transform()->SetParent(nullptr);
    EXPECT_TRUE(c->transform()->position() == world);
    EXPECT_TRUE(c->transform()->rotation() == Quaternion::Euler(0, 90, 0));
    // With no parent left to supply the scale of 2, the object's own local scale has to take it
    // over.
    EXPECT_TRUE((c->transform()->localScale() == Vector3{2, 2, 2}));
    c->transform()->SetParent(p->transform(), false);
    // At the top level local and world position were equal, and false keeps that local value, so
    // the object now moves in the world.
    EXPECT_TRUE(c->transform()->localPosition() == world);
}

TEST_F(HierarchyTest, LayerAndName) {
    auto* go = GameObject::Create("A");
    go->setLayer(5);
    go->setName("B");
    EXPECT_EQ(go->layer(), 5);
    // Lookup follows the new name, and the transform reports its object's name instead of one of
    // its own.
    EXPECT_EQ(GameObject::Find("B"), go);
    EXPECT_EQ(go->transform()->name(), "B");
    EXPECT_EQ(GameObject::Create()->name(), "New Game Object");
}

}  // namespace
