/*
 * Registers a few small scenes whose builder functions create objects, then loads and unloads them
 * and checks which objects, scenes and events result. A direct LoadScene runs the builder before
 * it returns, while an asynchronous request hands back an operation that finishes during a later
 * Engine::Step. Builders write into the fixture's journal and counters, so a test can tell how
 * often a scene was built and in which order its component was created and destroyed. Listeners
 * are added after the first load where that load should stay out of the recorded events.
 */
#include "EngineFixture.h"
#include "platform/engine/SceneManager.h"

using namespace eng;
using engtest::Probe;
using Journal = std::vector<std::string>;

namespace {

class SceneTest : public engtest::EngineTest {
  protected:
    // The builders capture this, so they record into the fixture of the running test and are
    // registered anew for each one.
    void SetUp() override {
        EngineTest::SetUp();
        SceneManager::AddScene(1, "Menu", [this] {
            // The Probe reports its lifecycle calls into j under the name "menu"; the two arena
            // scenes have none and leave the journal alone.
            GameObject::Create("MenuRoot")->AddComponent<Probe>(&j, "menu");
            ++built["Menu"];
        });
        SceneManager::AddScene(2, "Arena_Server", [this] {
            GameObject::Create("ArenaRoot");
            ++built["Arena_Server"];
        });
        SceneManager::AddScene(3, "Arena_Client", [this] {
            GameObject::Create("ClientRoot");
            ++built["Arena_Client"];
        });
    }
    Journal j;
    std::map<std::string, int> built;
};

TEST_F(SceneTest, LoadReplacesObjectsNotMarkedToSurvive) {
    // A Handle turns false when its object is destroyed, so it can be tested after the load, where
    // a raw pointer would dangle.
    Handle<GameObject> plain = GameObject::Create("Plain");
    auto* keeper = GameObject::Create("Keeper");
    auto* keptChild = GameObject::Create("KeptChild");
    keptChild->transform()->SetParent(keeper->transform());
    DontDestroyOnLoad(keptChild);  // applies to its root, with a warning
    EXPECT_TRUE(log->Contains(LogSeverity::Warning, "not a root"));
    Handle<GameObject> hk = keeper;

    ASSERT_TRUE(SceneManager::LoadScene(1));
    EXPECT_FALSE(plain);
    EXPECT_TRUE(hk);
    // The whole tree survived: marking the child moved its root, and the root kept the child under
    // it.
    EXPECT_NE(GameObject::Find("Keeper/KeptChild"), nullptr);
    EXPECT_NE(GameObject::Find("MenuRoot"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Menu");
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_EQ(GameObject::Find("MenuRoot")->scene(), SceneManager::GetActiveScene());
    // Surviving objects belong to a scene of their own, which is not counted below: sceneCount is
    // 1 with the menu loaded.
    EXPECT_EQ(keeper->scene().name(), "DontDestroyOnLoad");

    Handle<GameObject> menu = GameObject::Find("MenuRoot");
    ASSERT_TRUE(SceneManager::LoadScene("Menu"));  // loading the same scene again rebuilds it
    EXPECT_FALSE(menu);
    EXPECT_EQ(built["Menu"], 2);
    // The first two entries come from the first load. In the second, the old object is disabled
    // and destroyed before the builder creates the new one, so the two do not exist side by side.
    EXPECT_EQ(j, (Journal{"menu.Awake", "menu.OnEnable", "menu.OnDisable", "menu.OnDestroy", "menu.Awake",
                          "menu.OnEnable"}));
    EXPECT_EQ(SceneManager::sceneCount(), 1);
}

TEST_F(SceneTest, UnknownSceneIsAnErrorAndChangesNothing) {
    Handle<GameObject> plain = GameObject::Create("Plain");
    EXPECT_FALSE(SceneManager::LoadScene(9));
    EXPECT_FALSE(SceneManager::LoadScene("Nowhere"));
    EXPECT_TRUE(plain);
    // Counted before the asynchronous request, so the two entries belong to the two direct calls,
    // one by index and one by name.
    EXPECT_EQ(log->Count("has not been added"), 2u);
    // An unknown name still gives an operation, and one that finishes as failed, so code waiting
    // for isDone does not wait forever.
    auto op = SceneManager::LoadSceneAsync("Nowhere", LoadSceneMode::Additive);
    Engine::Step(0.01);
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->failed());
}

TEST_F(SceneTest, AdditiveAsyncLoadCompletesOnALaterFrame) {
    SceneManager::LoadScene(2);
    Handle<GameObject> arena = GameObject::Find("ArenaRoot");
    std::vector<std::string> loadedEvents;
    // Added after the first load, so the list holds the additive one alone. The "+" marks the mode
    // that was passed to the listener.
    SceneManager::AddSceneLoaded([&](Scene s, LoadSceneMode mode) {
        loadedEvents.push_back(s.name() + (mode == LoadSceneMode::Additive ? "+" : ""));
    });
    auto op = SceneManager::LoadSceneAsync("Arena_Client", LoadSceneMode::Additive);
    bool completed = false;
    op->OnCompleted([&](AsyncOperation& o) { completed = o.isDone(); });
    // The request by itself builds nothing; the object appears with the next step.
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(GameObject::Find("ClientRoot"), nullptr);
    Engine::Step(0.01);
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->failed());
    EXPECT_TRUE(completed);
    EXPECT_NE(GameObject::Find("ClientRoot"), nullptr);
    EXPECT_TRUE(arena);  // additive keeps what was there
    EXPECT_EQ(SceneManager::sceneCount(), 2);
    // An additive load leaves the active scene as it was.
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Arena_Server");
    EXPECT_EQ(loadedEvents, (std::vector<std::string>{"Arena_Client+"}));

    // Requested inside a frame: done on the next one, not the same.
    std::shared_ptr<AsyncOperation> later;
    // The hook runs in every frame while registered; the test on later keeps it to one request.
    // The first step issues it, the second completes it, and the hook is removed in between.
    int hook = Engine::AddFrameHook([&] {
        if (!later) later = SceneManager::LoadSceneAsync("Menu", LoadSceneMode::Additive);
    });
    Engine::Step(0.01);
    EXPECT_FALSE(later->isDone());
    Engine::RemoveFrameHook(hook);
    Engine::Step(0.01);
    EXPECT_TRUE(later->isDone());
    EXPECT_EQ(SceneManager::sceneCount(), 3);

    auto unload = SceneManager::UnloadSceneAsync("Arena_Client");
    Engine::Step(0.01);
    EXPECT_TRUE(unload->isDone());
    EXPECT_EQ(GameObject::Find("ClientRoot"), nullptr);
    // Three scenes less the unloaded one; the server arena and the menu remain.
    EXPECT_EQ(SceneManager::sceneCount(), 2);
}

TEST_F(SceneTest, SingleLoadRaisesActiveSceneChangedAndUnloaded) {
    SceneManager::LoadScene(1);
    std::vector<std::string> events;
    SceneManager::AddActiveSceneChanged(
        [&](Scene from, Scene to) { events.push_back("active " + from.name() + ">" + to.name()); });
    SceneManager::AddSceneUnloaded([&](Scene s) { events.push_back("unloaded " + s.name()); });
    int id =
        SceneManager::AddSceneLoaded([&](Scene s, LoadSceneMode) { events.push_back("loaded " + s.name()); });
    // A single load first reports the old scene as unloaded, then the change of the active scene,
    // and the new scene as loaded last.
    SceneManager::LoadScene("Arena_Server");
    EXPECT_EQ(events,
              (std::vector<std::string>{"unloaded Menu", "active Menu>Arena_Server", "loaded Arena_Server"}));
    SceneManager::RemoveListener(id);
    events.clear();
    SceneManager::LoadScene(1, LoadSceneMode::Additive);
    // The loaded listener has been removed, and the two that remain are silent because an additive
    // load neither unloads a scene nor changes the active one.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(SceneManager::GetSceneByBuildIndex(1).name(), "Menu");
    // Arena_Client is registered but was not loaded here, and the lookup by name finds loaded
    // scenes, not registered ones.
    EXPECT_FALSE(SceneManager::GetSceneByName("Arena_Client").IsValid());
}

TEST_F(SceneTest, BuilderExceptionPropagatesFromLoadButNotFromAsync) {
    // The object is created before the throw, which lets the test see that a failed build is not
    // rolled back.
    SceneManager::AddScene(4, "Broken", [] {
        GameObject::Create("Partial");
        throw std::runtime_error("scene content missing");
    });
    EXPECT_THROW(SceneManager::LoadScene("Broken"), std::runtime_error);
    EXPECT_NE(GameObject::Find("Partial"), nullptr);
    GameObject* made = GameObject::Create("AfterFailure");
    EXPECT_EQ(made->scene(), SceneManager::GetActiveScene());  // no scene is still "being loaded"
    auto op = SceneManager::LoadSceneAsync(4);
    // The same exception now arises inside Step, where it must not escape: it is logged and the
    // operation ends as failed.
    Engine::Step(0.01);
    EXPECT_TRUE(op->failed());
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "scene content missing"));
}

}  // namespace
