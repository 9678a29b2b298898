// Internal calls of the runtime utilities' managed faces in the SDK assembly: UnityExpand, UIAdapter and, in
// the namespace Framework, PressedBtn, CollisionPasser and UIPointEventHelper (Runtime/SceneUIHelpers.cs).
// Registered once per process with the invocation helper's bindings.
#pragma once

void RegisterUtilHotfixBindings();
