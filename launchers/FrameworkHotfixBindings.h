// Internal calls of the framework's components from C# (Runtime/FrameworkComponents.cs): adding a
// Framework.PPTransform (its position threshold) or a PP.PPAnimator (names, callbacks) to an object, and the
// client's handlers of the framework's messages. Registered by the C# launcher with the SDK's calls.
#pragma once

void RegisterFrameworkHotfixBindings();
