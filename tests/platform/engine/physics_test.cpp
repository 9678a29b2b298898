/*
 * Runs small 3D and 2D physics scenes frame by frame and checks which contact notifications reach
 * which objects. Probes attached to the objects write each notification into one journal owned by
 * the fixture. The tests step until a condition holds, then move or destroy something, step again
 * and compare the journal per tag. Loops over several cases clear the journal at the start and
 * reset the engine at the end, so that no case sees objects or entries of the one before.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "platform/engine/Transform.h"

using namespace eng;

namespace {

using Journal = std::vector<std::string>;

// Null stands for a collider that no longer exists, which is what an exit caused by destruction
// reports.
std::string NameOf(const Object* o) {
    return o ? o->name() : std::string("<gone>");
}

// Writes every contact notification as "<tag>.<Kind>(<other>)".
class ContactProbe : public Component, public IContactHandler, public IContactHandler2D {
  public:
    // The probe keeps only the pointer, so the journal has to outlive every notification.
    ContactProbe(Journal* j, std::string tag) : j_(j), tag_(std::move(tag)) {}
    // Copies of the solid 3D contacts in order of arrival, for tests that need contact points and
    // normals. Trigger and 2D notifications go to the journal alone.
    std::vector<Collision> collisions;

    void OnCollisionEnter(const Collision& c) override { Note("Enter", c); }
    void OnCollisionStay(const Collision& c) override { Note("Stay", c); }
    void OnCollisionExit(const Collision& c) override { Note("Exit", c); }
    void OnTriggerEnter(Collider* o) override { Put("TriggerEnter", NameOf(o)); }
    void OnTriggerStay(Collider* o) override { Put("TriggerStay", NameOf(o)); }
    void OnTriggerExit(Collider* o) override { Put("TriggerExit", NameOf(o)); }
    void OnCollisionEnter2D(const Collision2D& c) override { Put("Enter2D", NameOf(c.collider.Get())); }
    void OnCollisionStay2D(const Collision2D& c) override { Put("Stay2D", NameOf(c.collider.Get())); }
    void OnCollisionExit2D(const Collision2D& c) override { Put("Exit2D", NameOf(c.collider.Get())); }
    void OnTriggerEnter2D(Collider2D* o) override { Put("TriggerEnter2D", NameOf(o)); }
    void OnTriggerStay2D(Collider2D* o) override { Put("TriggerStay2D", NameOf(o)); }
    void OnTriggerExit2D(Collider2D* o) override { Put("TriggerExit2D", NameOf(o)); }

  private:
    void Note(const char* kind, const Collision& c) {
        collisions.push_back(c);
        Put(kind, NameOf(c.collider.Get()));
    }
    void Put(const char* kind, const std::string& other) {
        j_->push_back(tag_ + "." + kind + "(" + other + ")");
    }
    Journal* j_;
    std::string tag_;
};

// A component without contact handlers: must receive nothing (and must not break delivery).
class Bystander : public Component {};

class PhysicsTest : public engtest::EngineTest {
  protected:
    Journal j;

    // The journal entries of one tag, with runs of the same entry collapsed to one ("x.Stay(B)" for many).
    std::vector<std::string> Runs(const std::string& tag) const {
        // Entries of other tags are filtered out before the comparison, so they do not split a
        // run: Enter, Stay, Stay, Exit gives three entries. The dot in the prefix keeps "box" from
        // matching "box2".
        std::vector<std::string> out;
        for (const auto& e : j)
            if (e.rfind(tag + ".", 0) == 0 && (out.empty() || out.back() != e)) out.push_back(e);
        return out;
    }
    size_t Count(const std::string& entry) const {
        return static_cast<size_t>(std::count(j.begin(), j.end(), entry));
    }
    // Steps physics frames until the condition holds (at most limit steps); returns whether it did.
    template <class F>
    bool StepUntil(F done, int limit = 200) {
        // The condition is checked before each step, so one that already holds costs no frame. The
        // check after the loop covers the last step.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            // A frame as long as the fixed delta keeps frames and physics steps in pace.
            Engine::Step(Time::fixedDeltaTime());
        }
        return done();
    }
};

// Builds an object with a box collider. Without a body it is static, and with a null tag it gets
// no probe and the journal pointer is not used.
GameObject* Make3D(const char* name, Vector3 pos, bool body, bool trigger, Journal* j, const char* tag) {
    GameObject* go = GameObject::Create(name);
    // The position is set before the body and the collider are added, so neither starts out at the
    // origin.
    go->transform()->setPosition(pos);
    if (body) go->AddComponent<Rigidbody>();
    go->AddComponent<BoxCollider>()->setIsTrigger(trigger);
    if (tag) go->AddComponent<ContactProbe>(j, tag);
    return go;
}

TEST_F(PhysicsTest, AFallingBoxTouchesTheGroundThenStaysAndExitsWhenLiftedOnBothSides) {
    struct Case {
        bool trigger;
        const char *enter, *stay, *exit;
    };
    for (const Case& c :
         {Case{false, "Enter", "Stay", "Exit"}, Case{true, "TriggerEnter", "TriggerStay", "TriggerExit"}}) {
        SCOPED_TRACE(c.trigger ? "trigger" : "collision");
        // The journal belongs to the fixture and survives Engine::Reset, so the entries of the
        // first case would otherwise spoil the second.
        j.clear();
        // A deep ground (top face at y = 0.5), so that a box falling through the trigger is still inside it
        // when it is lifted.
        GameObject* ground = GameObject::Create("Ground");
        ground->transform()->setPosition({0, -9.5f, 0});
        ground->AddComponent<BoxCollider>(Vector3{10, 20, 10})->setIsTrigger(c.trigger);
        ground->AddComponent<ContactProbe>(&j, "ground");
        GameObject* box = Make3D("Box", {0, 2, 0}, true, false, &j, "box");
        // Sits between the two probes, so delivery has to pass over it to reach "box2".
        box->AddComponent<Bystander>();
        box->AddComponent<ContactProbe>(&j, "box2");  // every handler of the object hears it
        // At x = 50 it touches nothing, which checks that contacts are not sent to objects outside
        // the pair.
        Make3D("Far", {50, 0, 0}, false, false, &j, "far");

        const std::string enter = std::string("box.") + c.enter + "(Ground)";
        ASSERT_TRUE(StepUntil([&] { return Count(enter) == 1; }));
        // These ten frames supply the ten Stay entries that are counted further down.
        for (int i = 0; i < 10; ++i) Engine::Step(Time::fixedDeltaTime());
        if (!c.trigger) {
            // It rests on the ground: the world wrote its transform back.
            EXPECT_NEAR(box->transform()->position().y, 1.0f, 0.05f);
        }
        // A jump to y = 5 clears the ground by far, and one frame of falling cannot bring the box
        // back, so the next step has to report the exit.
        box->transform()->setPosition({0, 5, 0});
        Engine::Step(Time::fixedDeltaTime());

        // Both probes sit on the same object and must have heard the same sequence.
        for (const char* tag : {"box", "box2"})
            EXPECT_EQ(Runs(tag), (std::vector<std::string>{std::string(tag) + "." + c.enter + "(Ground)",
                                                           std::string(tag) + "." + c.stay + "(Ground)",
                                                           std::string(tag) + "." + c.exit + "(Ground)"}));
        EXPECT_EQ(Runs("ground"), (std::vector<std::string>{std::string("ground.") + c.enter + "(Box)",
                                                            std::string("ground.") + c.stay + "(Box)",
                                                            std::string("ground.") + c.exit + "(Box)"}));
        EXPECT_GE(Count(std::string("box.") + c.stay + "(Ground)"), 10u);
        EXPECT_TRUE(Runs("far").empty());
        Engine::Reset();
    }
}

TEST_F(PhysicsTest, ACollisionNamesTheOtherSideAndItsContactPointsSeenFromTheReceiver) {
    GameObject* ground = GameObject::Create("Ground");
    ground->AddComponent<BoxCollider>(Vector3{10, 1, 10});
    auto* groundProbe = ground->AddComponent<ContactProbe>(&j, "ground");
    // No tag here: the probe is added separately below because the test needs its pointer.
    GameObject* box = Make3D("Box", {0, 1.5f, 0}, true, false, &j, nullptr);
    auto* boxProbe = box->AddComponent<ContactProbe>(&j, "box");
    ASSERT_TRUE(StepUntil([&] { return !boxProbe->collisions.empty(); }));

    // This refers into the probe's vector, so no frame may run while it is in use: another
    // notification could reallocate the vector.
    const Collision& seenByBox = boxProbe->collisions.front();
    EXPECT_EQ(seenByBox.gameObject.Get(), ground);
    EXPECT_EQ(seenByBox.collider.Get(), ground->GetComponent<Collider>());
    EXPECT_EQ(seenByBox.rigidbody.Get(), nullptr);  // the ground is static
    ASSERT_GT(seenByBox.contactCount(), 0);
    for (const ContactPoint& p : seenByBox.contacts) {
        EXPECT_GT(p.normal.y, 0.9f);  // the ground pushes the box up
        EXPECT_NEAR(p.point.y, 0.5f, 0.05f);
    }
    // The same contact seen from the other side: object and body now name the box, and the normal
    // is reversed.
    const Collision& seenByGround = groundProbe->collisions.front();
    EXPECT_EQ(seenByGround.gameObject.Get(), box);
    EXPECT_EQ(seenByGround.rigidbody.Get(), box->GetComponent<Rigidbody>());
    ASSERT_GT(seenByGround.contactCount(), 0);
    EXPECT_LT(seenByGround.contacts.front().normal.y, -0.9f);
}

TEST_F(PhysicsTest, ADestroyedObjectEndsItsContactsWithAnExitToTheOtherSide) {
    struct Case {
        const char* what;
        bool immediate;
        bool componentOnly;
    };
    for (const Case& c : {Case{"Destroy", false, false}, Case{"DestroyImmediate", true, false},
                          Case{"collider only", false, true}}) {
        SCOPED_TRACE(c.what);
        j.clear();
        GameObject* ground = GameObject::Create("Ground");
        ground->AddComponent<BoxCollider>(Vector3{10, 1, 10});
        ground->AddComponent<ContactProbe>(&j, "ground");
        // The bottom of the box starts at 1.2 - 0.5 = 0.7, just above the ground's top face at
        // 0.5, so contact comes after a short fall.
        GameObject* box = Make3D("Box", {0, 1.2f, 0}, true, false, &j, "box");
        // Waiting for a Stay makes sure that the contact is established before one side of it is
        // destroyed.
        ASSERT_TRUE(StepUntil([&] { return Count("ground.Stay(Box)") > 0; }));
        // The cast gives both branches a common pointer type, since Collider* and GameObject* do
        // not convert to each other.
        Object* victim = c.componentOnly ? static_cast<Object*>(box->GetComponent<Collider>()) : box;
        if (c.immediate)
            DestroyImmediate(victim);
        else
            Destroy(victim);
        Engine::Step(Time::fixedDeltaTime());  // the destruction happens at the end of this frame
        Engine::Step(Time::fixedDeltaTime());
        Engine::Step(Time::fixedDeltaTime());
        // The exit is delivered after the collider is gone, so it can no longer name it.
        EXPECT_EQ(Runs("ground").back(), "ground.Exit(<gone>)");
        // Exactly one exit, although several frames have run since the destruction.
        EXPECT_EQ(Count("ground.Exit(<gone>)"), 1u);
        EXPECT_EQ(Physics::contactCount(), 0u);
        if (c.componentOnly) {
            EXPECT_EQ(Runs("box").back(), "box.Exit(Ground)");  // its object still hears
        }
        Engine::Reset();
    }
}

TEST_F(PhysicsTest, HandlersMayDestroyWhatTheyTouchDuringDelivery) {
    GameObject* ground = GameObject::Create("Ground");
    ground->AddComponent<BoxCollider>(Vector3{10, 1, 10});
    // Destroys the other object from inside the callback, while the step's notifications are still
    // being delivered.
    struct Killer : Component, IContactHandler {
        void OnCollisionEnter(const Collision& c) override { DestroyImmediate(c.gameObject.Get()); }
    };
    ground->AddComponent<Killer>();
    // The boxes stand at x = -4, -2, 0, 2 and 4: all above the ground, which reaches from -5 to 5,
    // and a full unit apart, so they touch the ground but not each other.
    for (int i = 0; i < 5; ++i)
        Make3D("Box", {static_cast<float>(i) * 2 - 4, 1.2f, 0}, true, false, &j, "box");
    // The one object left is the ground, so each box was hit by the handler.
    ASSERT_TRUE(StepUntil([&] { return Engine::GameObjectCount() == 1; }));
    // One more frame checks that the world can go on stepping after the removals.
    Engine::Step(Time::fixedDeltaTime());
    EXPECT_EQ(Physics::colliderCount(), 1u);
    EXPECT_EQ(Physics::contactCount(), 0u);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(PhysicsTest, A2DBodyCrossingATriggerEntersStaysAndExits) {
    GameObject* gate = GameObject::Create("Gate");
    gate->AddComponent<BoxCollider2D>(Vector2{1, 1})->setIsTrigger(true);
    gate->AddComponent<ContactProbe>(&j, "gate");
    GameObject* ball = GameObject::Create("Ball");
    ball->transform()->setPosition({-3, 0, 0});
    auto* rb = ball->AddComponent<Rigidbody2D>();
    // Without gravity the ball keeps to a straight line through the gate.
    rb->setGravityScale(0);
    // With radius 0.25 and a gate from -0.5 to 0.5, the two overlap while the ball's centre is
    // between -0.75 and 0.75.
    ball->AddComponent<CircleCollider2D>(0.25f);
    ball->AddComponent<ContactProbe>(&j, "ball");
    rb->setVelocity({5, 0});
    // x = 3 is well past the end of the overlap, so the exit has been reported by then.
    ASSERT_TRUE(StepUntil([&] { return ball->transform()->position().x > 3; }));
    EXPECT_EQ(Runs("ball"), (std::vector<std::string>{"ball.TriggerEnter2D(Gate)", "ball.TriggerStay2D(Gate)",
                                                      "ball.TriggerExit2D(Gate)"}));
    EXPECT_EQ(Runs("gate"), (std::vector<std::string>{"gate.TriggerEnter2D(Ball)", "gate.TriggerStay2D(Ball)",
                                                      "gate.TriggerExit2D(Ball)"}));
    EXPECT_NEAR(rb->velocity().x, 5, 1e-3);  // a sensor does not push
}

TEST_F(PhysicsTest, A2DBoxLandsOnGroundAndLiftingItEndsTheContact) {
    GameObject* ground = GameObject::Create("Ground");
    ground->AddComponent<BoxCollider2D>(Vector2{10, 1});
    ground->AddComponent<ContactProbe>(&j, "ground");
    GameObject* box = GameObject::Create("Box");
    box->transform()->setPosition({0, 2, 0});
    box->AddComponent<Rigidbody2D>();
    box->AddComponent<BoxCollider2D>();
    box->AddComponent<ContactProbe>(&j, "box");
    // Several Stay entries mean that the box has landed, so its height can be compared with the
    // resting height of 0.5 + 0.5 = 1.0.
    ASSERT_TRUE(StepUntil([&] { return Count("box.Stay2D(Ground)") >= 5; }));
    EXPECT_NEAR(box->transform()->position().y, 1.0f, 0.05f);
    box->transform()->setPosition({0, 6, 0});
    Engine::Step(Time::fixedDeltaTime());
    EXPECT_EQ(Runs("box"),
              (std::vector<std::string>{"box.Enter2D(Ground)", "box.Stay2D(Ground)", "box.Exit2D(Ground)"}));
    EXPECT_EQ(Runs("ground"),
              (std::vector<std::string>{"ground.Enter2D(Box)", "ground.Stay2D(Box)", "ground.Exit2D(Box)"}));
}

// The wall has no body, so the outcome rests on the mover: without a body nothing is reported even
// for a trigger, and a kinematic body is reported only when its collider is a trigger.
TEST_F(PhysicsTest, WhichBodiesMeetFollowsTheirKinds) {
    // A mover slides through a static box; what the pair reports depends on the mover's kind.
    struct Case {
        const char* what;
        bool body, kinematic, trigger;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"static trigger", false, false, true, {}},
             {"kinematic solid", true, true, false, {}},
             {"kinematic trigger",
              true,
              true,
              true,
              {"mover.TriggerEnter(Wall)", "mover.TriggerStay(Wall)", "mover.TriggerExit(Wall)"}}}) {
        SCOPED_TRACE(c.what);
        j.clear();
        Make3D("Wall", {0, 0, 0}, false, false, &j, nullptr);
        GameObject* mover = Make3D("Mover", {-3, 0, 0}, c.body, c.trigger, &j, "mover");
        // Make3D leaves the body dynamic. Switching it before the first frame keeps gravity from
        // ever pulling it off its path.
        if (c.body) mover->GetComponent<Rigidbody>()->setIsKinematic(c.kinematic);
        // 30 moves of 0.2 take the mover from x = -3 to 3. The two boxes overlap while it is
        // within 1 of the centre, so entry and exit both fall inside the loop.
        for (int i = 0; i < 30; ++i) {
            mover->transform()->Translate({0.2f, 0, 0});
            Engine::Step(Time::fixedDeltaTime());
        }
        EXPECT_EQ(Runs("mover"), c.expected);
        Engine::Reset();
    }
}

}  // namespace
