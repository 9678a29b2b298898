/*
 * Builds the host's scenes in code and registers the builders with the scene manager under indices
 * 0 to 2. The panel scene's objects are linked by name alone: the button tree takes its names from
 * MockAppLaunchGame, whose component looks them up when it starts. A rename must therefore be made
 * on both sides.
 */
#include "mockapp/MockAppScene.h"

#include <string>

#include "mockapp/MockAppLaunchGame.h"
#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Screen.h"

namespace Kor::MockApp {

namespace {

eng::GameObject* Child(eng::GameObject* parent, const std::string& name) {
    eng::GameObject* go = eng::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

void AddButton(eng::GameObject* parent, const char* name, int slot) {
    eng::GameObject* go = Child(parent, name);
    go->AddComponent<eng::Button>();
    // A grid of 4 columns from the top left of the screen, so that pointer positions hit the buttons too.
    const float width = 300, height = 60, gap = 10;
    // Slot 5 gives column 1, row 1, so x is 10 + 310 = 320 and y is the screen height minus 140.
    const int column = slot % 4, row = slot / 4;
    eng::Rect rect{gap + column * (width + gap),
                   static_cast<float>(eng::Screen::height()) - (row + 1) * (height + gap), width, height};
    go->AddComponent<eng::UIRect>(rect);
}

void BuildPlainScene(const char* rootName) {
    eng::GameObject::Create(rootName);
}

}  // namespace

void BuildPanelScene() {
    // Either object is enough to stop the build, since a second panel component would look up the
    // same buttons.
    if (eng::GameObject::Find("/KorCanvas") || eng::GameObject::Find(std::string("/") + kPanelObjectName))
        return;

    eng::GameObject* events = eng::GameObject::Create("EventSystem");
    events->AddComponent<eng::EventSystem>();
    eng::DontDestroyOnLoad(events);

    eng::GameObject* canvas = eng::GameObject::Create("KorCanvas");
    canvas->AddComponent<eng::Canvas>();
    eng::DontDestroyOnLoad(canvas);
    // These names must spell out MockAppLaunchGame::kRootPath.
    eng::GameObject* panel = Child(canvas, "LaunchGamePanel");
    eng::GameObject* root = Child(panel, "Root");
    int slot = 0;
    // btn_show uses up slot 8 despite its other parent, so grid positions follow the name order.
    for (const char* name : MockAppLaunchGame::kButtonNames) {
        if (std::string(name) == "btn_show")
            AddButton(panel, name, slot++);
        else
            AddButton(root, name, slot++);
    }

    eng::GameObject* host = eng::GameObject::Create(kPanelObjectName);
    host->AddComponent<MockAppLaunchGame>();
    eng::DontDestroyOnLoad(host);
}

void RegisterMockAppScenes() {
    eng::SceneManager::AddScene(kPanelSceneIndex, kPanelSceneName, &BuildPanelScene);
    // The lambda supplies the root name, because builders take no arguments.
    eng::SceneManager::AddScene(1, "SampleScene1", [] { BuildPlainScene("SampleScene1Root"); });
    eng::SceneManager::AddScene(2, "SampleScene2", [] { BuildPlainScene("SampleScene2Root"); });
}

}  // namespace Kor::MockApp
