// Scenes: registered by build index and name; a scene is a function that builds its objects.
//
// Loading a scene (single mode) destroys every object not marked to survive (DontDestroyOnLoad), then builds
// the new scene, which becomes the active scene. Additive loading builds beside the loaded scenes. Objects
// created while a scene is built belong to it; other new objects belong to the active scene. After
// Engine::Reset one empty, unnamed scene (build index -1) is loaded and active.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class GameObject;

enum class LoadSceneMode { Single, Additive };

// A loaded (or once loaded) scene, by value; an invalid scene has handle 0.
struct Scene {
    int handle = 0;

    bool IsValid() const { return handle != 0; }
    bool isLoaded() const;
    int buildIndex() const;  // -1 when invalid
    std::string name() const;
    std::vector<GameObject*> GetRootGameObjects() const;
    friend bool operator==(const Scene&, const Scene&) = default;
};

// Result of an asynchronous load or unload; done on a later frame.
class AsyncOperation {
  public:
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : 0.0f; }
    // True when the operation could not be carried out (unknown scene, the scene's builder threw).
    bool failed() const { return failed_; }
    // Called once when done (at once if already done).
    void OnCompleted(std::function<void(AsyncOperation&)> callback);

  private:
    friend class EngineAccess;
    bool done_ = false;
    bool failed_ = false;
    std::vector<std::function<void(AsyncOperation&)>> callbacks_;
};

class SceneManager {
  public:
    using Builder = std::function<void()>;

    // Registers (or replaces) the scene with this build index and name.
    static void AddScene(int buildIndex, std::string name, Builder builder);

    // Loads at once. An unknown scene is logged as an error and returns false. An exception from the builder
    // propagates to the caller (objects built so far stay).
    static bool LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static bool LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads at the start of the next frame; the operation is then done. Failures are logged and reported
    // through failed().
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex,
                                                          LoadSceneMode mode = LoadSceneMode::Single);
    // Destroys the scene's objects and forgets it, at the start of the next frame. The last loaded scene
    // cannot be unloaded (failed).
    static std::shared_ptr<AsyncOperation> UnloadSceneAsync(std::string_view name);

    static Scene GetActiveScene();
    static bool SetActiveScene(Scene scene);
    static int sceneCount();  // loaded scenes, the one of surviving objects not counted
    static Scene GetSceneAt(int index);
    static Scene GetSceneByName(std::string_view name);
    static Scene GetSceneByBuildIndex(int buildIndex);
    static int sceneCountInBuildSettings();

    // Events; each Add returns an id for Remove. Listeners are called in registration order.
    static int AddSceneLoaded(std::function<void(Scene, LoadSceneMode)> listener);
    static int AddSceneUnloaded(std::function<void(Scene)> listener);
    static int AddActiveSceneChanged(std::function<void(Scene, Scene)> listener);  // (previous, new)
    static void RemoveListener(int id);
};

}  // namespace eng
