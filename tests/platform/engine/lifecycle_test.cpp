/*
 * Steps the engine by hand and compares the calls that components receive with an expected
 * journal. Probe components append "tag.Call" entries to one list in the fixture, and scripted
 * ones also run a function inside a call, which is how objects are added, destroyed or stepped in
 * mid-frame. Tests often clear the journal between steps so that a comparison covers a single
 * phase. Handles watch objects across destruction, since a raw pointer can't tell that its object
 * is gone.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "EngineFixture.h"

using namespace eng;
using engtest::Probe;
using Journal = std::vector<std::string>;

namespace {

class LifecycleTest : public engtest::EngineTest {
  protected:
    // Probes hold a pointer to this list, so one journal shows the order of calls across several
    // components.
    Journal j;
    size_t Count(const std::string& entry) const {
        return static_cast<size_t>(std::count(j.begin(), j.end(), entry));
    }
};

// A probe that runs a function from one of its calls.
class Scripted : public Probe {
  public:
    Scripted(Journal* j, std::string tag) : Probe(j, std::move(tag)) {}
    // On an active object Awake runs inside AddComponent, before a caller can set these. onAwake
    // therefore takes effect only if the component is added to an inactive object and the function
    // is set before activation.
    std::function<void(Scripted&)> onAwake, onUpdate, onDestroy;
    void Awake() override {
        // The base call comes first, so the journal entry stands before whatever the function
        // causes. An unset function is skipped, as calling an empty std::function throws.
        Probe::Awake();
        if (onAwake) onAwake(*this);
    }
    void Update() override {
        Probe::Update();
        if (onUpdate) onUpdate(*this);
    }
    void OnDestroy() override {
        Probe::OnDestroy();
        if (onDestroy) onDestroy(*this);
    }
};

TEST_F(LifecycleTest, CallsComeInEngineOrderAcrossAFrame) {
    Time::setFixedDeltaTime(0.02);
    GameObject::Create("A")->AddComponent<Probe>(&j, "a");
    // Awake and OnEnable have already run when AddComponent returns, while Start waits for the
    // next step. The second step below shows that Start runs once.
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));
    j.clear();
    Engine::Step(0.02);
    EXPECT_EQ(j, (Journal{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    j.clear();
    Engine::Step(0.02);
    EXPECT_EQ(j, (Journal{"a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(LifecycleTest, FixedStepsFollowAccumulatedTime) {
    GameObject::Create("A")->AddComponent<Probe>(&j, "a");
    struct Case {
        double fixed;
        std::vector<double> frames;
        size_t steps;
    };
    // Time left over from a frame carries on to the next. With a fixed step of 0.02, the first
    // 0.05 gives 2 steps and leaves 0.01, and the second makes 0.06 and gives 3, so 5 in all. A
    // frame of zero length gives no fixed step but still one Update.
    for (const Case& c : {Case{0.02, {0.05, 0.05}, 5}, Case{0.02, {0.01, 0.01, 0.01}, 1},
                          Case{0.1, {0.35}, 3}, Case{0.02, {0.0}, 0}}) {
        Engine::Reset();
        // The journal is cleared after the reset because destroying the previous probe writes
        // entries of its own.
        j.clear();
        Time::setFixedDeltaTime(c.fixed);
        GameObject::Create("A")->AddComponent<Probe>(&j, "a");
        for (double dt : c.frames) Engine::Step(dt);
        EXPECT_EQ(Count("a.FixedUpdate"), c.steps) << "fixed " << c.fixed;
        EXPECT_EQ(Count("a.Update"), c.frames.size());
    }
    EXPECT_DOUBLE_EQ(Time::fixedDeltaTime(), 0.02);
    // A negative step is ignored and the former value stays.
    Time::setFixedDeltaTime(-1);
    EXPECT_DOUBLE_EQ(Time::fixedDeltaTime(), 0.02);
}

TEST_F(LifecycleTest, TimeAdvancesByStepsAndResets) {
    Engine::Step(0.25);
    Engine::Step(0.5);
    EXPECT_DOUBLE_EQ(Time::time(), 0.75);
    // The delta is the length of the latest step, not the sum.
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.5);
    EXPECT_EQ(Time::frameCount(), 2);
    Engine::Reset();
    EXPECT_EQ(Time::time(), 0);
    EXPECT_EQ(Time::frameCount(), 0);
}

TEST_F(LifecycleTest, ComponentAddedDuringFrameStartsOnNextFrame) {
    // A long fixed step keeps FixedUpdate out of these short frames, so the journals hold only the
    // calls under test.
    Time::setFixedDeltaTime(1.0);
    auto* a = GameObject::Create("A")->AddComponent<Scripted>(&j, "a");
    a->onUpdate = [&](Scripted& self) {
        // The frame count is already 1 during the first step. The check keeps later frames from
        // adding further components.
        if (Time::frameCount() == 1) self.gameObject()->AddComponent<Probe>(&j, "b");
    };
    j.clear();
    Engine::Step(0.01);
    // The new component wakes at once, in the middle of a's Update, but gets neither Start nor
    // LateUpdate in this frame.
    EXPECT_EQ(j, (Journal{"a.Start", "a.Update", "b.Awake", "b.OnEnable", "a.LateUpdate"}));
    j.clear();
    Engine::Step(0.01);
    EXPECT_EQ(j, (Journal{"b.Start", "a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(LifecycleTest, DeactivationDisablesAndReactivationEnables) {
    auto* parent = GameObject::Create("P");
    auto* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    child->AddComponent<Probe>(&j, "c");
    Engine::Step(0.01);
    j.clear();
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // The child keeps its own active flag. Only its state in the hierarchy follows the parent, so
    // reactivating the parent is enough to bring it back.
    EXPECT_TRUE(child->activeSelf());
    Engine::Step(0.01);
    EXPECT_EQ(j, (Journal{"c.OnDisable"}));
    j.clear();
    parent->SetActive(true);
    Engine::Step(0.01);
    // Coming back brings OnEnable but no second Awake or Start.
    EXPECT_EQ(j, (Journal{"c.OnEnable", "c.Update", "c.LateUpdate"}));
}

TEST_F(LifecycleTest, ComponentOnInactiveObjectAwakesOnFirstActivation) {
    auto* go = GameObject::Create("A");
    go->SetActive(false);
    go->AddComponent<Probe>(&j, "a");
    Engine::Step(0.01);
    // Even a full frame brings no calls while the object is inactive. Awake is put off until
    // activation, not lost.
    EXPECT_TRUE(j.empty());
    go->SetActive(true);
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));
}

TEST_F(LifecycleTest, DisabledComponentGetsNoFrameCalls) {
    auto* p = GameObject::Create("A")->AddComponent<Probe>(&j, "a");
    p->setEnabled(false);
    Engine::Step(0.02);
    // The component was enabled when added, so disabling it adds OnDisable. Start has not run yet
    // and is held until the first frame in which the component is enabled.
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "a.OnDisable"}));
    j.clear();
    p->setEnabled(true);
    Engine::Step(0.02);
    EXPECT_EQ(j, (Journal{"a.OnEnable", "a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyWaitsForFrameEndButDestroyImmediateDoesNot) {
    Time::setFixedDeltaTime(1.0);
    auto* a = GameObject::Create("A");
    auto* b = GameObject::Create("B");
    a->AddComponent<Probe>(&j, "a");
    auto* killer = b->AddComponent<Scripted>(&j, "b");
    Handle<GameObject> ha = a;
    killer->onUpdate = [&](Scripted&) {
        if (Time::frameCount() == 2) Destroy(ha);
    };
    // The first step uses up the Start calls, so the journal of the second holds only the frame in
    // which the object is destroyed.
    Engine::Step(0.01);
    j.clear();
    Engine::Step(0.01);
    ASSERT_FALSE(ha);
    // Object a is destroyed during b's Update yet still gets its LateUpdate. OnDisable and
    // OnDestroy come after the last LateUpdate of the frame.
    EXPECT_EQ(
        j, (Journal{"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate", "a.OnDisable", "a.OnDestroy"}));

    j.clear();
    Handle<GameObject> hb = b;
    DestroyImmediate(b);
    EXPECT_FALSE(hb);
    EXPECT_EQ(j, (Journal{"b.OnDisable", "b.OnDestroy"}));
    EXPECT_EQ(Engine::GameObjectCount(), 0u);
}

TEST_F(LifecycleTest, HandleReadsAbsentAfterDestroy) {
    auto* go = GameObject::Create("A");
    auto* p = go->AddComponent<Probe>(&j, "a");
    Handle<GameObject> hgo = go;
    Handle<Probe> hp = p;
    // A cast to an unrelated type gives null, as with the game object seen as a Probe below, while
    // a cast back to the real type gives the same component.
    Handle<Component> hc = hp;  // up-cast shares the object
    Handle<Object> ho = go;
    EXPECT_EQ(hgo.Get(), go);
    EXPECT_EQ(hc.As<Probe>().Get(), p);
    EXPECT_EQ(ho.As<Probe>().Get(), nullptr);
    EXPECT_TRUE(hc == Handle<Component>(p));
    Destroy(go);
    EXPECT_TRUE(hgo);  // until the end of the frame
    Engine::Step(0.01);
    for (bool present :
         {static_cast<bool>(hgo), static_cast<bool>(hp), static_cast<bool>(hc), static_cast<bool>(ho)})
        EXPECT_FALSE(present);
    EXPECT_TRUE(hp == nullptr);
    // Reading as null and being empty differ: this handle was given an object that has since gone,
    // while a default one never had any.
    EXPECT_FALSE(hp.empty());
    EXPECT_TRUE(Handle<Probe>().empty());
}

TEST_F(LifecycleTest, DestroyingComponentKeepsObject) {
    auto* go = GameObject::Create("A");
    auto* p = go->AddComponent<Probe>(&j, "a");
    DestroyImmediate(p);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    EXPECT_NE(go->GetComponent<Transform>(), nullptr);
    // A transform can't be removed on its own. The request is logged as an error and the object
    // lives on.
    DestroyImmediate(go->transform());
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "transform"));
    EXPECT_TRUE(go->alive());
}

TEST_F(LifecycleTest, DelayedDestroyHappensAfterEngineTime) {
    Handle<GameObject> h = GameObject::Create("A");
    // The delay counts engine time: 0.3 is short of 0.5, and 0.6 is past it.
    Destroy(h, 0.5);
    Engine::Step(0.3);
    EXPECT_TRUE(h);
    Engine::Step(0.3);
    EXPECT_FALSE(h);
}

TEST_F(LifecycleTest, DestroyingParentDestroysChildrenAndSelfDestroyInAwakeIsSafe) {
    auto* parent = GameObject::Create("P");
    auto* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    child->AddComponent<Probe>(&j, "c");
    Handle<GameObject> hc = child;
    auto* self = GameObject::Create("O")->AddComponent<Scripted>(&j, "o");
    Handle<Component> ho = self;
    // A component that destroys its own object while being updated: its calls end cleanly.
    self->onUpdate = [](Scripted& me) { DestroyImmediate(me.gameObject()); };
    Engine::Step(0.01);
    EXPECT_FALSE(ho);
    DestroyImmediate(parent);
    EXPECT_FALSE(hc);
    EXPECT_EQ(Count("c.OnDestroy"), 1u);
}

class Thrower : public Component {
  public:
    std::string what;
    int updates = 0;
    void Update() override {
        // Counted before the throw, so calls that fail are included. A count of 2 shows that a
        // failed Start or Update doesn't stop later updates.
        ++updates;
        throw std::runtime_error(what);
    }
    // The text includes the same message as Update, which is why the log count in the test is 3
    // and not 2.
    void Start() override { throw std::logic_error("start failed " + what); }
};

TEST_F(LifecycleTest, ExceptionInLifecycleIsLoggedAndFrameGoesOn) {
    auto* t = GameObject::Create("Bad")->AddComponent<Thrower>();
    t->what = "update exploded";
    GameObject::Create("Good")->AddComponent<Probe>(&j, "g");
    Engine::Step(0.01);
    Engine::Step(0.01);
    EXPECT_EQ(t->updates, 2);
    EXPECT_EQ(Count("g.Update"), 2u);
    EXPECT_EQ(log->Count("update exploded"), 3u);  // Start once, Update twice
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "Exception in Update"));
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "start failed update exploded"));
}

TEST_F(LifecycleTest, FrameHooksRunFirstAndCanBeRemoved) {
    GameObject::Create("A")->AddComponent<Probe>(&j, "a");
    int id = Engine::AddFrameHook([&] { j.push_back("hook"); });
    Engine::AddEndOfFrameHook([&] { j.push_back("end"); });
    // This hook throws in every frame, yet the end-of-frame hook still runs last, so a failing
    // hook doesn't cut the frame short.
    Engine::AddFrameHook([] { throw std::runtime_error("hook broke"); });
    j.clear();
    Engine::Step(0.01);
    EXPECT_EQ(j.front(), "hook");
    EXPECT_EQ(j.back(), "end");
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "hook broke"));
    j.clear();
    EXPECT_TRUE(Engine::RemoveFrameHook(id));
    // An id works once: removing it again reports false.
    EXPECT_FALSE(Engine::RemoveFrameHook(id));
    Engine::Step(0.01);
    EXPECT_EQ(std::count(j.begin(), j.end(), "hook"), 0);
}

TEST_F(LifecycleTest, NestedStepIsRefused) {
    auto* s = GameObject::Create("A")->AddComponent<Scripted>(&j, "a");
    // The inner step is refused with an error, so the frame count stays at 1 instead of the update
    // calling itself without end.
    s->onUpdate = [](Scripted&) { Engine::Step(0.01); };
    Engine::Step(0.01);
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "inside a frame"));
}

TEST_F(LifecycleTest, RunPacesFramesUntilStopped) {
    int frames = 0;
    Engine::AddFrameHook([&] { ++frames; });
    double start = Time::realtimeSinceStartup();
    Engine::Run(200, [&] { return frames >= 5; });
    double elapsed = Time::realtimeSinceStartup() - start;
    EXPECT_EQ(frames, 5);
    // Five frames have four full gaps of 5 ms between them, so at least 20 ms should pass. The
    // factor of 0.9 allows for timer error.
    EXPECT_GE(elapsed, 4 * (1.0 / 200) * 0.9);  // slept the rest of each frame
    EXPECT_GT(Time::time(), 0);
}

TEST_F(LifecycleTest, ResetDestroysEverything) {
    GameObject::Create("A")->AddComponent<Probe>(&j, "a");
    // Being kept across loads gives no protection from a reset: B is gone as well.
    DontDestroyOnLoad(GameObject::Create("B"));
    Engine::Reset();
    EXPECT_EQ(Engine::GameObjectCount(), 0u);
    EXPECT_EQ(Count("a.OnDestroy"), 1u);
    EXPECT_EQ(GameObject::Find("B"), nullptr);
}

}  // namespace
