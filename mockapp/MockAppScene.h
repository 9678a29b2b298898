// The mock host's scenes.
//
// Scene 0 ("MockAppLaunchGame") holds the panel:
//   EventSystem                              the event system of the UI
//   KorCanvas                                canvas
//     LaunchGamePanel
//       btn_show                             the show switch (beside Root, so it stays clickable while Root
//       is
//                                            hidden)
//       Root                                 the other 27 buttons, each with a Button and a UIRect
//   MockAppLaunchGame                        the panel component (the SDK component joins it at start)
// These objects are marked to survive scene loads, so the panel stays usable after a game's destroy loads
// scene 1 or 2. Building scene 0 again while the panel exists adds nothing. Scenes 1 and 2 ("SampleScene1",
// "SampleScene2") hold one plain object each ("SampleScene1Root", "SampleScene2Root").
#pragma once

namespace Kor::MockApp {

constexpr int kPanelSceneIndex = 0;
constexpr const char* kPanelSceneName = "MockAppLaunchGame";
constexpr const char* kPanelObjectName = "MockAppLaunchGame";

// Registers scenes 0, 1 and 2 with the scene manager.
void RegisterMockAppScenes();
// The builder of scene 0.
void BuildPanelScene();

}  // namespace Kor::MockApp
